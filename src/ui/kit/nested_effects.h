#pragma once

class QGraphicsEffect;
class QWidget;

namespace qox::kit {

// Qt cannot paint a widget's graphics effect inside another one's: the inner widgets then find
// the outer effect's pixmap already being painted, and draw nothing but warnings. A fade starts
// only where no other effect encloses it, and a fade of a whole page first ends those inside it.

// Whether an ancestor of `widget` in its window carries a graphics effect.
bool insideEffect(const QWidget* widget);
// Removes the opacity effects (running fades) of the widgets inside `widget`: they show whole.
void endInnerFades(QWidget* widget);

// Whether Qt takes `widget` as filling all of its area: its parents then paint nothing under it.
bool fillsItsArea(const QWidget& widget);

// Puts `fade` on all of `widget`, ending the fades inside it. Qt paints nothing under a widget
// that fills its area even while an effect above draws it translucently, so under such widgets
// a fade would show whatever was there before; until endWholeFade they are not taken as filling.
void startWholeFade(QWidget& widget, QGraphicsEffect* fade);
// Takes the fade off `widget`; the widgets inside fill their area again.
void endWholeFade(QWidget& widget);

}  // namespace qox::kit
