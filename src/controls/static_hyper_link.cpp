/*
 * Builds a clickable link on a text label by tracking hover and press state through the mouse
 * events. Enter, leave and move events all end in SetHover, which recolours the text only when the
 * state flips. A click is a left press followed by a left release inside the label, and the
 * release then either emits HyperlinkNotify or calls the opener. Colours reach the screen through
 * the palette, set by ApplyTextColor.
 */
#include "controls/static_hyper_link.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace kalvoran {

CStaticHyperLink::CStaticHyperLink(const QString& text, QWidget* parent)
    : QLabel(text, parent),
      m_Opener([](const QString& url) { QDesktopServices::openUrl(QUrl(url)); }) {
  // A link's text may come from outside (a server's version text): shown as it is, never as
  // markup.
  setTextFormat(Qt::PlainText);
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  setCursor(Qt::PointingHandCursor);
  ApplyTextColor();
}

void CStaticHyperLink::SetLinkURL(const QString& url) {
  m_URL = url;
}

void CStaticHyperLink::EnableTip() {
  m_TipEnabled = true;
}

void CStaticHyperLink::SetTipText(const QString& text) {
  // Text passed too early is dropped, not stored, so the caller must pass it again after
  // EnableTip.
  if (m_TipEnabled) {
    setToolTip(text);
  }
}

void CStaticHyperLink::SetNotifyParent() {
  m_NotifyParent = true;
}

void CStaticHyperLink::SetLinkColor(ColorRef color) {
  m_LinkColor = color;
  ApplyTextColor();
}

void CStaticHyperLink::SetHoverColor(ColorRef color) {
  m_HoverColor = color;
  ApplyTextColor();
}

void CStaticHyperLink::SetUrlOpener(UrlOpener opener) {
  m_Opener = std::move(opener);
}

void CStaticHyperLink::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  SetHover(true);
}

void CStaticHyperLink::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  SetHover(false);
}

void CStaticHyperLink::mouseMoveEvent(QMouseEvent* event) {
  QLabel::mouseMoveEvent(event);
  // While a button is held the label keeps the mouse, so leaving shows only here.
  SetHover(rect().contains(event->position().toPoint()));
}

void CStaticHyperLink::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  // Pressing another button during a left press clears the flag, so the left release that follows
  // is no click.
  m_PressedInside = event->button() == Qt::LeftButton;
}

void CStaticHyperLink::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  const bool clicked = m_PressedInside && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
  m_PressedInside = false;
  if (!clicked) {
    return;
  }
  if (m_NotifyParent) {
    emit HyperlinkNotify();
  } else {
    OpenURL();
  }
  m_Visited = true;
  update();
}

void CStaticHyperLink::SetHover(bool hover) {
  if (m_Hover == hover) {
    return;
  }
  m_Hover = hover;
  ApplyTextColor();
}

void CStaticHyperLink::ApplyTextColor() {
  // Starts from the current palette so that only the text colour changes.
  QPalette colors = palette();
  colors.setColor(QPalette::WindowText, ToQColor(CurrentTextColor()));
  setPalette(colors);
}

void CStaticHyperLink::OpenURL() {
  // Calling an empty std::function would throw.
  if (m_Opener) {
    m_Opener(m_URL);
  }
}

}  // namespace kalvoran
