#include "print/printer_words.h"

#include <gtest/gtest.h>

namespace zuv::print {
namespace {

// Every text the user reads is Portuguese: a known message or reason gets its text, an unknown
// one none (the caller then says only that the printer is unavailable), never the server's English.
TEST(PrinterWords, StatesAndReasonsReadInPortuguese) {
  struct Case {
    const char* said;
    const char* text;
  };
  const Case cases[] = {
      {"The printer may not exist or is unavailable at this time.", "a impressora está desligada ou fora da rede"},
      {"The printer is unreachable at this time.", "a impressora não responde na rede"},
      {"The printer is not responding.", "a impressora não responde"},
      {"Unable to locate printer \"caixa.local\".", "a impressora não foi encontrada na rede"},
      {"Printer not connected; will retry in 30 seconds...", "a impressora não está ligada ao computador"},
      {"Waiting for printer to become available.", "a impressora está ocupada ou desligada"},
      {"  Paused", "a fila da impressora está em pausa"},
      {"media-empty-error", "sem papel"},
      {"media-jam-error", "papel encravado"},
      {"cover-open-error, media-empty-error", "a tampa está aberta, sem papel"},
      {"media-empty-error, media-needed-error", "sem papel"},
      {"offline-report", "a impressora está desligada"},
      {"toner-empty-error", "sem toner"},
      {"marker-supply-empty-warning", "sem tinta ou toner"},
      {"other-error", "a impressora indica um erro"},
      {"com.vendor-fuser-error", "a impressora indica um erro"},
      {"com.vendor-fuser-error, door-open-error", "uma porta está aberta"},
      {"", ""},
      {"Rendering completed", ""},
      {"none", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printer_words_text(QString::fromUtf8(c.said)), QString::fromUtf8(c.text)) << c.said;
  }
}

}  // namespace
}  // namespace zuv::print
