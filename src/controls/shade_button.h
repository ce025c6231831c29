#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPushButton>
#include <QRect>
#include <QString>

#include <optional>

#include "art/color_ref.h"
#include "art/shade_image.h"

namespace kalvoran {

// A push button that paints itself: a shaded, grainy face in the palette's 3-D colours, an
// icon at the left that changes while the mouse is over the button, a caption that changes
// colour on hover, raised and sunken edges, a dotted focus frame and a tooltip.
class CxShadeButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr ColorRef kFaceTint = 0xFF0000;
  static constexpr int kFaceTintPercent = 5;
  static constexpr int kHoverTintPercent = 20;
  // A caption too wide for the button shrinks down to this size at most.
  static constexpr qreal kSmallestCaptionPoints = 6.5;
  static constexpr int kSmallestCaptionPixels = 9;
  // A disabled caption stays this far from its face in brightness, so it can still be read.
  static constexpr double kDisabledCaptionContrast = 3.0;

  explicit CxShadeButton(const QString& text = {}, QWidget* parent = nullptr);

  void SetTipText(const QString& text);
  // Builds the faces and the focus lines for the button's current size.
  void BuildFaces();
  // Sets the caption colours (0x00BBGGRR); returns the previous normal colour.
  ColorRef SetTextColors(ColorRef normal, ColorRef hover);
  // Takes the icons by resource number and places them at the left, offset pixels inside the
  // focus margin and centred vertically. A hover icon of 0 (or one that does not load) shows
  // the normal icon on hover; a disabled icon of 0 shows the normal icon greyed.
  void SetIcon(int normalIconId, int disabledIconId, int hoverIconId, int offset);

  // The application's font, made smaller as far as the caption needs to fit the button.
  QFont FittedCaptionFont() const;
  // Draws the caption in this font from now on, whether it fits or not; a row of buttons
  // gives all its buttons the same one so that their captions match.
  void SetCaptionFont(const QFont& font);
  QFont CaptionFontInUse() const;
  // The colour of a disabled caption: the palette's disabled text, made to stand out from the
  // face enough to be read.
  QColor DisabledCaptionColor() const;

  bool IsHover() const { return m_Hover; }
  QRect IconRect() const { return m_IconRect; }
  ColorRef TextColor() const { return m_TextColor; }
  ColorRef HoverTextColor() const { return m_HoverTextColor; }
  const CShadeImage& FaceNormal() const { return m_FaceNormal; }
  const CShadeImage& FaceHover() const { return m_FaceHover; }
  const CShadeImage& FacePressed() const { return m_FacePressed; }
  const CShadeImage& FaceDisabled() const { return m_FaceDisabled; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QRect CaptionRect() const;
  int CaptionFlags() const;
  void PaintFace(QPainter& painter, const CShadeImage& face, int x, int y) const;
  void PaintFocusDots(QPainter& painter, QRect frame) const;

  QString m_TipText;
  CShadeImage m_FaceNormal;
  CShadeImage m_FacePressed;
  CShadeImage m_FaceDisabled;
  CShadeImage m_FaceHover;
  CShadeImage m_FocusDotsH;
  CShadeImage m_FocusDotsV;
  bool m_Hover = false;
  bool m_LeftDown = false;
  int m_FocusRectMargin = 4;
  ColorRef m_TextColor;
  ColorRef m_HoverTextColor;
  QIcon m_IconNormal;
  QIcon m_IconPressed;
  QIcon m_IconHover;
  QIcon m_IconDisabled;
  QRect m_IconRect;
  std::optional<QFont> m_CaptionFont;
  // What the disabled face looks like on average, for the caption's contrast.
  QColor m_FaceDisabledMean;
};

}  // namespace kalvoran
