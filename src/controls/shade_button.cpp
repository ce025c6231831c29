/*
 * Paints a push button from ready-made face images and follows the mouse to choose among them.
 * BuildFaces makes the images for one size and palette; it has to be called once from outside, and
 * after that resizeEvent and changeEvent repeat it when either changes. The mouse handlers keep
 * m_Hover and m_LeftDown and ask for repaints. paintEvent combines m_Hover with the base class's
 * enabled, down, default and focus states to pick face, icon, edge and caption colour.
 */
#include "controls/shade_button.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

#include "art/resource_art.h"
#include "controls/color_contrast.h"
#include "controls/edge_painter.h"

namespace kalvoran {

CxShadeButton::CxShadeButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent),
      m_TextColor(ToColorRef(palette().color(QPalette::ButtonText))),
      m_HoverTextColor(m_TextColor) {
  // Moves must arrive with no button held too, because mouseMoveEvent is what starts the hover
  // look.
  setMouseTracking(true);
  // Qt then clears no background beforehand, so each paint has to cover the button itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CxShadeButton::SetTipText(const QString& text) {
  m_TipText = text;
  setToolTip(m_TipText);
}

void CxShadeButton::BuildFaces() {
  const int w = width();
  const int h = height();
  const int m = m_FocusRectMargin;
  m_FocusDotsH.Allocate(std::max(1, w - 2 * m - 1), 1, 8);
  m_FocusDotsV.Allocate(1, std::max(1, h - 2 * m), 8);
  m_FaceNormal.Allocate(w, h, 8);
  for (CShadeImage* image : {&m_FocusDotsH, &m_FocusDotsV, &m_FaceNormal}) {
    SetShadePalette(*image, palette());
  }
  m_FaceNormal.TintPalette(kFaceTint, kFaceTintPercent);
  // The focus lines alternate shadow and highlight pixels.
  std::uint8_t* dots = m_FocusDotsH.StoredRow(0);
  for (int i = 0; i < m_FocusDotsH.Width(); ++i) {
    dots[i] = (i % 2 == 0) ? 0 : 255;
  }
  for (int j = 0; j < m_FocusDotsV.Height(); ++j) {
    m_FocusDotsV.StoredRow(j)[0] = (j % 2 == 0) ? 0 : 255;
  }
  FillShadeNoise(m_FaceNormal);
  m_FaceDisabled.CopyFrom(m_FaceNormal);
  m_FaceHover.CopyFrom(m_FaceNormal);
  m_FaceHover.TintPalette(ToColorRef(palette().color(QPalette::Highlight)), kHoverTintPercent);
  m_FacePressed.CopyFrom(m_FaceHover);
  // Worked out once per build, because DisabledCaptionColor needs it at each paint of a disabled
  // button.
  m_FaceDisabledMean = MeanColor(m_FaceDisabled.Image());
  update();
}

ColorRef CxShadeButton::SetTextColors(ColorRef normal, ColorRef hover) {
  const ColorRef previous = m_TextColor;
  m_TextColor = normal;
  m_HoverTextColor = hover;
  update();
  return previous;
}

// All icons are dropped first, so a normal icon that does not load leaves none behind and
// CaptionRect reserves no room. The vertical place comes from the present height, so the button
// should have its size before this call.
void CxShadeButton::SetIcon(int normalIconId, int disabledIconId, int hoverIconId, int offset) {
  m_IconNormal = LoadIconResource(normalIconId);
  m_IconPressed = QIcon();
  m_IconHover = QIcon();
  m_IconDisabled = QIcon();
  m_IconRect = QRect();
  if (m_IconNormal.isNull()) {
    update();
    return;
  }
  const QSize size = IconResourceSize(normalIconId);
  const int hotX = size.width() / 2;
  const int hotY = size.height() / 2;
  // Halving and doubling rounds odd sizes down to even ones: 17 by 17 becomes 16 by 16.
  m_IconRect = QRect(0, 0, 2 * hotX, 2 * hotY);
  m_IconRect.translate(offset + m_FocusRectMargin, std::max(0, height() / 2 - hotY));
  m_IconPressed = m_IconNormal;
  const QIcon hover = hoverIconId != 0 ? LoadIconResource(hoverIconId) : QIcon();
  m_IconHover = hover.isNull() ? m_IconNormal : hover;
  // Left null, m_IconDisabled makes paintEvent draw the normal icon greyed.
  if (disabledIconId != 0) {
    m_IconDisabled = LoadIconResource(disabledIconId);
  }
  update();
}

// With a margin of 4, six pixels go at each side, then the icon's width at the left: a button 100
// wide leaves 88, or 72 beside a 16-pixel icon.
QRect CxShadeButton::CaptionRect() const {
  const int m = m_FocusRectMargin;
  QRect caption = rect().adjusted(m + 2, 0, -(m + 2), 0);
  if (!m_IconNormal.isNull()) {
    caption.setLeft(caption.left() + m_IconRect.width());
  }
  return caption;
}

int CxShadeButton::CaptionFlags() const {
  const bool showMnemonic = style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this);
  return Qt::AlignCenter | Qt::TextSingleLine |
         (showMnemonic ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
}

QFont CxShadeButton::FittedCaptionFont() const {
  // The button sizes were made for a small dialog font; desktop fonts often run wider, so a
  // caption that would be cut is drawn a little smaller instead.
  const int width = CaptionRect().width();
  const int textFlags = CaptionFlags();
  QFont font = QApplication::font();
  for (;;) {
    const int needed = QFontMetrics(font).boundingRect(QRect(), textFlags, text()).width();
    // Qt reports a point size of -1 for a font set in pixels, so such a font is measured and
    // shrunk in pixels.
    const bool points = font.pointSizeF() > 0;
    const qreal size = points ? font.pointSizeF() : font.pixelSize();
    const qreal smallest = points ? kSmallestCaptionPoints : kSmallestCaptionPixels;
    // The next step is tested before it is taken: 7 points may still become 6.5, but 6.5 is
    // returned even if the caption remains too wide. Without this floor a long caption would keep
    // the loop shrinking.
    if (needed <= width || size - 0.5 < smallest) {
      return font;
    }
    if (points) {
      font.setPointSizeF(size - 0.5);
    } else {
      font.setPixelSize(static_cast<int>(size) - 1);
    }
  }
}

void CxShadeButton::SetCaptionFont(const QFont& font) {
  m_CaptionFont = font;
  update();
}

QFont CxShadeButton::CaptionFontInUse() const {
  return m_CaptionFont ? *m_CaptionFont : FittedCaptionFont();
}

QColor CxShadeButton::DisabledCaptionColor() const {
  const QColor face =
      m_FaceDisabled.HasImage() ? m_FaceDisabledMean : palette().color(QPalette::Button);
  return WithContrast(palette().color(QPalette::Disabled, QPalette::ButtonText), face,
                      kDisabledCaptionContrast);
}

// The plain fill stands in for a face that does not paint, since Qt has erased nothing underneath.
void CxShadeButton::PaintFace(QPainter& painter, const CShadeImage& face, int x, int y) const {
  if (!face.Paint(&painter, x, y)) {
    painter.fillRect(rect(), palette().color(QPalette::Button));
  }
}

// For a 100 by 25 button with a margin of 4, frame runs from 4 to 95 across and 4 to 20 down. The
// horizontal lines then lie at y 4 and 21, the vertical ones at x 4 and 96.
void CxShadeButton::PaintFocusDots(QPainter& painter, QRect frame) const {
  // frame uses exclusive right and bottom edges, like the face's own rectangle.
  m_FocusDotsH.Paint(&painter, frame.left() + 1, frame.top());
  m_FocusDotsH.Paint(&painter, frame.left() + 1, frame.bottom() + 1);
  m_FocusDotsV.Paint(&painter, frame.left(), frame.top() + 1);
  m_FocusDotsV.Paint(&painter, frame.right() + 1, frame.top() + 1);
}

void CxShadeButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colors = palette();
  const int m = m_FocusRectMargin;
  QRect r = rect();
  QRect caption = CaptionRect();
  const int textFlags = CaptionFlags();
  painter.setFont(CaptionFontInUse());

  // A disabled button is finished here, so it shows no hover, press or focus look.
  if (!isEnabled()) {
    PaintFace(painter, m_FaceDisabled, 0, 0);
    if (!m_IconDisabled.isNull()) {
      m_IconDisabled.paint(&painter, m_IconRect);
    } else if (!m_IconNormal.isNull()) {
      m_IconNormal.paint(&painter, m_IconRect, Qt::AlignCenter, QIcon::Disabled);
    }
    DrawRaisedEdge(painter, r, colors);
    // An engraved caption: a highlight, and the grey text one pixel up and left of it.
    painter.setPen(colors.color(QPalette::Light));
    painter.drawText(caption, textFlags, text());
    painter.setPen(DisabledCaptionColor());
    painter.drawText(caption.translated(-1, -1), textFlags, text());
    return;
  }

  if (isDown()) {
    // The pressed face sits inside the one-pixel edge, and the content moves with the press.
    PaintFace(painter, m_FacePressed, 1, 1);
    if (!m_IconPressed.isNull()) {
      m_IconPressed.paint(&painter, m_IconRect.translated(1, 1));
    }
    caption.translate(1, 1);
    DrawSunkenEdge(painter, r, colors);
  } else {
    const bool hoverFace = m_Hover && m_FaceHover.HasImage() && m_FaceNormal.HasImage();
    PaintFace(painter, hoverFace ? m_FaceHover : m_FaceNormal, 0, 0);
    const QIcon& icon = (m_Hover && !m_IconHover.isNull()) ? m_IconHover : m_IconNormal;
    if (!icon.isNull()) {
      icon.paint(&painter, m_IconRect);
    }
    if (isDefault()) {
      // The default button: sunken outside, raised inside.
      DrawSunkenEdge(painter, r, colors);
      // The focus frame below is measured from r, so on a default button it moves in by one pixel
      // as well.
      r.adjust(1, 1, -1, -1);
      DrawRaisedEdge(painter, r, colors);
    } else {
      DrawRaisedEdge(painter, r, colors);
    }
  }

  if (hasFocus() && m > 0) {
    PaintFocusDots(painter, r.adjusted(m, m, -m, -m));
  }
  painter.setPen(ToQColor(m_Hover ? m_HoverTextColor : m_TextColor));
  painter.drawText(caption, textFlags, text());
}

// A press ends the hover look, and m_LeftDown keeps mouseMoveEvent from starting it again until
// the left button is released. A pressed button therefore has its normal caption colour.
void CxShadeButton::mousePressEvent(QMouseEvent* event) {
  if (m_Hover) {
    m_Hover = false;
    update();
  }
  QPushButton::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) {
    m_LeftDown = true;
  }
}

void CxShadeButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double-click arrives only as the double-click; as a press it gives
  // the second click.
  mousePressEvent(event);
}

void CxShadeButton::mouseMoveEvent(QMouseEvent* event) {
  // While the left button is held the base class shows the button pushed only while the
  // mouse is over it; otherwise the first move over the button starts the hover look.
  if (!m_LeftDown && !m_Hover) {
    m_Hover = true;
    update();
  }
  QPushButton::mouseMoveEvent(event);
}

void CxShadeButton::mouseReleaseEvent(QMouseEvent* event) {
  // Cleared before the base class runs, as that may emit clicked() and its slots may handle
  // further events.
  if (event->button() == Qt::LeftButton) {
    m_LeftDown = false;
  }
  QPushButton::mouseReleaseEvent(event);
}

void CxShadeButton::leaveEvent(QEvent* event) {
  m_Hover = false;
  update();
  QPushButton::leaveEvent(event);
}

// The release may go to another window once focus is lost; a flag left set would block the hover
// look.
void CxShadeButton::focusOutEvent(QFocusEvent* event) {
  m_LeftDown = false;
  QPushButton::focusOutEvent(event);
}

// Without a first BuildFaces there is nothing to refit, so resizing alone makes no faces.
void CxShadeButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  // Faces are made for one size; a button that changes size gets faces that fit it.
  if (m_FaceNormal.HasImage() &&
      (m_FaceNormal.Width() != width() || m_FaceNormal.Height() != height())) {
    BuildFaces();
  }
}

void CxShadeButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  // The faces take their shades and hover tint from the palette, so they go stale with it.
  if (event->type() == QEvent::PaletteChange && m_FaceNormal.HasImage()) {
    BuildFaces();
  }
}

}  // namespace kalvoran
