/*
 * Times the looks of the live refresh and keeps the user's interval and on/off choice in the
 * settings. Load comes first: it fills the box, sets the timer and only then listens to the box.
 * From then on a new choice is saved and applied at once, while Run starts and stops the timer.
 */
#include "app/live_schedule.h"

#include <QComboBox>
#include <QSettings>

#include <array>
#include <cstdlib>

#include "platform/linux/heap_reuse.h"

namespace kalvoran {
namespace {

struct LiveInterval {
  const char* text;
  int milliseconds;
};

constexpr std::array<LiveInterval, 7> kLiveIntervals = {{
    {"1/16 s", 62},
    {"1/8 s", 125},
    {"1/4 s", 250},
    {"1/2 s", 500},
    {"1 s", 1000},
    {"2 s", 2000},
    {"5 s", 5000},
}};
constexpr int kDefaultLiveInterval = 1000;

const QString kLiveOnKey = QStringLiteral("live/on");
const QString kLiveIntervalKey = QStringLiteral("live/intervalMilliseconds");

QSettings WindowSettings() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kalvoran"),
                   QStringLiteral("kalvoran"));
}

// On a tie the shorter interval stays: 1500 is 500 away from both 1000 and 2000 and gives 1000.
int IntervalIndexFor(int milliseconds) {
  std::size_t nearest = 0;
  for (std::size_t index = 1; index < kLiveIntervals.size(); ++index) {
    if (std::abs(kLiveIntervals[index].milliseconds - milliseconds) <
        std::abs(kLiveIntervals[nearest].milliseconds - milliseconds)) {
      nearest = index;
    }
  }
  return static_cast<int>(nearest);
}

}  // namespace

LiveSchedule::LiveSchedule(QObject* owner, QComboBox& intervalBox)
    : timer_(owner), intervalBox_(intervalBox) {
  timer_.setObjectName(QStringLiteral("IDC_LIVE_TIMER"));
  timer_.setTimerType(Qt::CoarseTimer);
}

bool LiveSchedule::Load() {
  for (const LiveInterval& interval : kLiveIntervals) {
    intervalBox_.addItem(QString::fromLatin1(interval.text), interval.milliseconds);
  }
  const QSettings settings = WindowSettings();
  // A stored value that is no number reads as 0, which leads to the shortest interval.
  const int milliseconds = settings.value(kLiveIntervalKey, kDefaultLiveInterval).toInt();
  intervalBox_.setCurrentIndex(IntervalIndexFor(milliseconds));
  timer_.setInterval(intervalBox_.currentData().toInt());
  // Connected last: filling the empty box changes its index, which would otherwise save the first
  // entry over the remembered interval.
  QObject::connect(&intervalBox_, &QComboBox::currentIndexChanged, &timer_,
                   [this](int index) { ChooseInterval(index); });
  return settings.value(kLiveOnKey, false).toBool();
}

void LiveSchedule::RememberOn(bool on) {
  WindowSettings().setValue(kLiveOnKey, on);
}

void LiveSchedule::ChooseInterval(int index) {
  // The box reports -1 when nothing is selected.
  if (index < 0) {
    return;
  }
  const int milliseconds = intervalBox_.itemData(index).toInt();
  WindowSettings().setValue(kLiveIntervalKey, milliseconds);
  timer_.setInterval(milliseconds);
}

// A running timer is left alone, since starting it again would begin its interval anew and put off
// the next look.
void LiveSchedule::Run(bool wanted) {
  if (!wanted) {
    timer_.stop();
  } else if (!timer_.isActive()) {
    KeepFreedMemoryForTheNextLook();
    timer_.start();
  }
}

}  // namespace kalvoran
