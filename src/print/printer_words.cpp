/*
 * Translates what the print server says about a printer into short Portuguese phrases. The text is
 * first compared with whole state messages by their beginnings; if none fits, it is split at
 * commas and each part is looked up as a state reason. The phrases have no capital or full stop,
 * because the print step sets them inside a sentence of its own.
 */
#include "print/printer_words.h"

#include <QStringList>

#include <iterator>

namespace zuv::print {

namespace {

// One row of either table. `server` is compared with case, `text` is UTF-8.
struct Words {
  const char* server;  // a state message's beginning, or a state reason
  const char* text;
};

// What the network and USB backends write while they cannot reach the printer.
constexpr Words kMessages[] = {
    {"The printer may not exist or is unavailable at this time.", "a impressora está desligada ou fora da rede"},
    {"The printer is unreachable at this time.", "a impressora não responde na rede"},
    {"The printer is not responding.", "a impressora não responde"},
    {"The printer did not respond.", "a impressora não responde"},
    {"Unable to locate printer", "a impressora não foi encontrada na rede"},
    {"Printer not connected", "a impressora não está ligada ao computador"},
    {"The printer is not connected.", "a impressora não está ligada ao computador"},
    {"Waiting for printer to become available.", "a impressora está ocupada ou desligada"},
    {"Paused", "a fila da impressora está em pausa"},
};

// The state reasons that stop a printer (RFC 8011 and the Printer MIB), without their
// "-error", "-warning" or "-report" ending.
constexpr Words kReasons[] = {
    {"media-empty", "sem papel"},
    {"media-needed", "sem papel"},
    {"media-jam", "papel encravado"},
    {"media-low", "pouco papel"},
    {"cover-open", "a tampa está aberta"},
    {"door-open", "uma porta está aberta"},
    {"interlock-open", "uma tampa está aberta"},
    {"input-tray-missing", "falta a gaveta do papel"},
    {"output-tray-missing", "falta a bandeja de saída"},
    {"output-area-full", "a bandeja de saída está cheia"},
    {"marker-supply-empty", "sem tinta ou toner"},
    {"toner-empty", "sem toner"},
    {"marker-waste-full", "o depósito de resíduos está cheio"},
    {"offline", "a impressora está desligada"},
    {"shutdown", "a impressora está desligada"},
    {"connecting-to-device", "a ligar à impressora"},
    {"timed-out", "a impressora não responde"},
    {"paused", "a fila da impressora está em pausa"},
    {"stopped", "a fila da impressora está parada"},
    {"other", "a impressora indica um erro"},
};

// One reason without its severity, looked up by exact match; empty when the table lacks it. "
// media-empty-error" is trimmed, loses "-error" and gives "sem papel".
QString reason_text(QString reason) {
  reason = reason.trimmed();
  for (const char* ending : {"-error", "-warning", "-report"}) {
    if (reason.endsWith(QLatin1String(ending))) {
      reason.chop(qsizetype(qstrlen(ending)));
      // At most one ending is cut.
      break;
    }
  }
  for (const Words& w : kReasons) {
    if (reason == QLatin1String(w.server)) return QString::fromUtf8(w.text);
  }
  return {};
}

}  // namespace

QString printer_words_text(const QString& words) {
  const QString said = words.trimmed();
  if (said.isEmpty()) return {};
  // A beginning is enough, so a message may go on with details such as a printer's name. The first
  // row that fits wins.
  for (const Words& w : kMessages) {
    if (said.startsWith(QLatin1String(w.server))) return QString::fromUtf8(w.text);
  }
  // A list of reasons, as the spooler gives them ("media-empty-error, cover-open-error").
  QStringList texts;
  // Remembers that a part had no translation, for the fallback below.
  bool any_unknown = false;
  for (const QString& part : said.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString text = reason_text(part);
    if (text.isEmpty()) {
      // An unknown reason is left out of the text when others are known.
      any_unknown = true;
    } else if (!texts.contains(text)) {
      // Different reasons can share a text: "media-empty-error,media-needed-error" gives "sem
      // papel" once.
      texts << text;
    }
  }
  // Only when nothing was translated: an unknown reason marked "-error" still tells the user of an
  // error, while an unknown "-report" or a bare "none" gives an empty text.
  if (texts.isEmpty() && any_unknown && said.contains(QLatin1String("-error"))) {
    return QStringLiteral("a impressora indica um erro");
  }
  return texts.join(QStringLiteral(", "));
}

}  // namespace zuv::print
