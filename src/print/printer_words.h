// The print server's words about a printer (its state message, or the state reasons it lists),
// as the user reads them: in Portuguese. The server's own text goes only to the log.
#pragma once

#include <QString>

namespace zuv::print {

// The Portuguese text for what the server said ("sem papel", "a tampa está aberta"); empty when
// the words are none that the program knows.
QString printer_words_text(const QString& words);

}  // namespace zuv::print
