#pragma once

#include <QTimer>

class QComboBox;

namespace kalvoran {

// When the live refresh looks: the timer, at the interval the user chose in the box, and the
// user's choices kept for the next start.
class LiveSchedule {
 public:
  LiveSchedule(QObject* owner, QComboBox& intervalBox);

  // Fills the box and takes the remembered interval; returns whether live was on last time.
  bool Load();
  void RememberOn(bool on);
  // Runs the timer while looks are wanted.
  void Run(bool wanted);
  QTimer& Timer() { return timer_; }

 private:
  void ChooseInterval(int index);

  QTimer timer_;
  QComboBox& intervalBox_;
};

}  // namespace kalvoran
