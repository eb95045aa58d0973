#pragma once

class QWidget;

namespace qox::kit {

// Qt cannot paint a widget's graphics effect inside another one's: the inner widgets then find
// the outer effect's pixmap already being painted, and draw nothing but warnings. A fade starts
// only where no other effect encloses it, and a fade of a whole page first ends those inside it.

// Whether an ancestor of `widget` in its window carries a graphics effect.
bool insideEffect(const QWidget* widget);
// Removes the opacity effects (running fades) of the widgets inside `widget`: they show whole.
void endInnerFades(QWidget* widget);

}  // namespace qox::kit
