#pragma once

#include <QLabel>
#include <QString>

#include <functional>

#include "art/color_ref.h"

namespace kalvoran {

// A text label that acts as a link: underlined, a hand cursor, another colour while the mouse
// is over it, an optional tooltip, and on a click either opening its address or, in notify
// mode, telling the window which link was clicked.
class CStaticHyperLink : public QLabel {
  Q_OBJECT

 public:
  using UrlOpener = std::function<void(const QString& url)>;

  static constexpr ColorRef kDefaultLinkColor = 0xF0F0F0;
  static constexpr ColorRef kDefaultHoverColor = 0x0000FF;

  // By default addresses go to the desktop's default handler.
  explicit CStaticHyperLink(const QString& text = {}, QWidget* parent = nullptr);

  void SetLinkURL(const QString& url);
  // The tooltip takes text only once this has run.
  void EnableTip();
  void SetTipText(const QString& text);
  // A click then emits HyperlinkNotify instead of opening the address.
  void SetNotifyParent();
  void SetLinkColor(ColorRef color);
  // The colour while the mouse is over the link; red unless set.
  void SetHoverColor(ColorRef color);
  // Replaces how an address is opened (the window hands it to the desktop shell).
  void SetUrlOpener(UrlOpener opener);

  bool IsHover() const { return m_Hover; }
  bool IsVisited() const { return m_Visited; }
  // The colour the text is drawn in now.
  ColorRef CurrentTextColor() const { return m_Hover ? m_HoverColor : m_LinkColor; }

 signals:
  // A click in notify mode.
  void HyperlinkNotify();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void SetHover(bool hover);
  void ApplyTextColor();
  void OpenURL();

  bool m_NotifyParent = false;
  bool m_TipEnabled = false;
  bool m_Hover = false;
  bool m_Visited = false;
  bool m_PressedInside = false;
  QString m_URL;
  ColorRef m_HoverColor = kDefaultHoverColor;
  ColorRef m_LinkColor = kDefaultLinkColor;
  UrlOpener m_Opener;
};

}  // namespace kalvoran
