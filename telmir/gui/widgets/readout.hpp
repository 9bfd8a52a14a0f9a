// Labels whose figure changes many times a second (the input level, the signal meter, the
// clock): a new text reaches the screen without laying the window out again.
#pragma once

#include <QLabel>
#include <QString>

namespace telmir {

// Shows `text` in `label`. The label keeps a fixed size that only grows, to the widest text it
// has shown: a text that fits only repaints the label, where a label that follows its text
// would have every layout of the window computed again for each new figure.
void set_readout(QLabel &label, const QString &text);

// Lets the label take its text's size again (another language, another font).
void release_readout(QLabel &label);

} // namespace telmir
