/*
 * Turns one stored document and its company into the bytes of an A4 PDF. renderDocumentPdf works
 * from the top down through Page, whose text and line methods answer the height they used, so a
 * running y carries the layout from block to block. Table columns and the totals box are measured
 * before they are drawn. When the rows or the totals would pass the bottom, newPage closes the
 * page and opens the next under a short header. Cairo sends its output to Writer, whose bytes are
 * complete once the surface is finished.
 */
#include "pdf/document_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <qrencode.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "domain/document_rules.h"
#include "domain/money.h"
#include "pdf/logo_image.h"

namespace zcloud {

using nlohmann::json;

namespace {

// Lengths are PDF points, 72 to the inch, so 210 x 297 mm becomes 595.276 x 841.89.
constexpr double kPageW = 595.276, kPageH = 841.89, kMargin = 40;
// Content ends at 781.89; the footer is set below it, at 801.89.
constexpr double kBottom = kPageH - 60;

std::string str(const json& r, const char* key) { return textField(r, key); }
double amount(const json& r, const char* key) { return amountField(r, key); }

// "15/12/2026 17:05" in Luanda time (UTC+1).
std::string luandaDate(const std::string& iso, bool withTime) {
  // The offset is added before the text is cut up, so the date can move too: 2026-12-31T23:30Z
  // prints as 01/01/2027 00:30. A time that cannot be parsed shows its first ten characters.
  auto ms = msFromIso(iso);
  if (!ms) return iso.substr(0, 10);
  const std::string t = isoFromMs(*ms + kLuandaOffsetMs);
  std::string d = t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4);
  return withTime ? d + " " + t.substr(11, 5) : d;
}

std::string exemptionLabel(const std::string& code) { return code == "M00" ? "M00 - Regime Simplificado" : code; }

std::string agtLabel(const std::string& s) {
  if (s == "PENDING") return "A validar na AGT";
  if (s == "VALID" || s == "ACCEPTED") return "Validada pela AGT";
  if (s == "REJECTED" || s == "INVALID") return "Rejeitada pela AGT";
  if (s == "SUBMIT_FAILED") return "Falha no envio";
  if (s == "INTERNO") return "Sem AGT (interno)";
  if (s.empty()) return "Não fiscal";
  return s;
}

// Cairo hands over the PDF in pieces, so each call appends. The Writer must stay in place until
// the surface is finished, because cairo keeps its address.
struct Writer {
  std::string bytes;
  static cairo_status_t write(void* self, const unsigned char* data, unsigned int n) {
    static_cast<Writer*>(self)->bytes.append(reinterpret_cast<const char*>(data), n);
    return CAIRO_STATUS_SUCCESS;
  }
};

enum class Align { Left, Right, Center };

// Draws on a cairo context it borrows; renderDocumentPdf creates and destroys it. Greys run from 0
// for black to 1 for white, and each drawing sets its own, so no colour carries over.
class Page {
 public:
  explicit Page(cairo_t* cr) : cr_(cr) {}

  // Draws text in a box of `width` at (x, y), broken into lines as the box needs; answers its height.
  double text(const std::string& s, double x, double y, double width, double size, bool bold = false,
              Align align = Align::Left, bool mono = false, double grey = 0) {
    PangoLayout* layout = laidOut(s, size, bold, mono);
    // Pango counts in 1/PANGO_SCALE of a point, so widths are multiplied on the way in and divided
    // on the way out. Word-char wrapping breaks inside a word only when it does not fit on a line
    // by itself.
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, align == Align::Right    ? PANGO_ALIGN_RIGHT
                                       : align == Align::Center ? PANGO_ALIGN_CENTER
                                                                : PANGO_ALIGN_LEFT);
    return shown(layout, x, y, grey);
  }

  // Draws text on one line, never broken, placed in the box of `width` at (x, y) by `align`: an
  // amount keeps its "Kz" beside it. The box is the caller's to size (`width` below).
  double line(const std::string& s, double x, double y, double width, double size, bool bold = false,
              Align align = Align::Left, bool mono = false, double grey = 0) {
    PangoLayout* layout = laidOut(s, size, bold, mono);
    // The layout has no width set, so it does not wrap and the alignment is worked out here: a
    // text 60 wide set right in a box of 95 starts at x + 35. One wider than its box would start
    // left of x.
    const double w = extent(layout);
    const double left = align == Align::Right ? x + width - w : align == Align::Center ? x + (width - w) / 2 : x;
    return shown(layout, left, y, grey);
  }

  // The width of text set on one line.
  double width(const std::string& s, double size, bool bold = false, bool mono = false) {
    // Give it the size, weight and face of the later drawing call, or the measured box will not
    // fit the text.
    PangoLayout* layout = laidOut(s, size, bold, mono);
    const double w = extent(layout);
    g_object_unref(layout);
    return w;
  }

  void rule(double x1, double x2, double y, double grey = 0.75) {
    cairo_set_source_rgb(cr_, grey, grey, grey);
    cairo_set_line_width(cr_, 0.6);
    cairo_move_to(cr_, x1, y);
    cairo_line_to(cr_, x2, y);
    cairo_stroke(cr_);
  }

  void box(double x, double y, double w, double h, double grey) {
    cairo_set_source_rgb(cr_, grey, grey, grey);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
  }

  // A logo within w x h, kept whole; answers the height drawn (0 when it could not be read).
  double logo(const Logo& logo, double x, double y, double w, double h) {
    cairo_surface_t* img = decodeLogo(logo.bytes, logo.contentType);
    if (!img) return 0;
    double drawn = 0;
    const double iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
    if (iw > 0 && ih > 0) {
      // The smaller ratio keeps the whole picture in the box: 400 x 100 pixels in 140 x 48 gives
      // min(0.35, 0.48), so it is drawn 140 x 35 and 35 is answered. A small picture is enlarged
      // by the same rule.
      const double scale = std::min(w / iw, h / ih);
      cairo_save(cr_);
      cairo_translate(cr_, x, y);
      cairo_scale(cr_, scale, scale);
      cairo_set_source_surface(cr_, img, 0, 0);
      cairo_paint(cr_);
      cairo_restore(cr_);
      drawn = ih * scale;
    }
    cairo_surface_destroy(img);
    return drawn;
  }

  void qr(const std::string& data, double x, double y, double size) {
    QRcode* code = QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return;
    const int n = code->width;
    // One blank cell is left on each side, hence n + 2: a symbol of 21 modules in 54 points gets
    // cells of about 2.35. The lowest bit of a data byte tells whether the module is dark.
    const double cell = size / (n + 2);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    for (int row = 0; row < n; ++row)
      for (int col = 0; col < n; ++col)
        if (code->data[row * n + col] & 1) cairo_rectangle(cr_, x + (col + 1) * cell, y + (row + 1) * cell, cell, cell);
    cairo_fill(cr_);
    QRcode_free(code);
  }

  cairo_t* cr() { return cr_; }

 private:
  // Answers a layout the caller must release: text and line pass it to shown, which does so, while
  // width does it itself.
  PangoLayout* laidOut(const std::string& s, double size, bool bold, bool mono) {
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    PangoFontDescription* font = pango_font_description_from_string(mono ? "DejaVu Sans Mono" : "DejaVu Sans");
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, s.c_str(), static_cast<int>(s.size()));
    return layout;
  }

  static double extent(PangoLayout* layout) {
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return static_cast<double>(w) / PANGO_SCALE;
  }

  // Shows the layout and lets it go; answers its height.
  double shown(PangoLayout* layout, double x, double y, double grey) {
    cairo_set_source_rgb(cr_, grey, grey, grey);
    // Pango takes the current point as the layout's top left corner, not its baseline, so callers
    // can add the answered height to y and go on below.
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    g_object_unref(layout);
    return static_cast<double>(h) / PANGO_SCALE;
  }

  cairo_t* cr_;
};

struct Column {
  const char* label;
  double x, w;
  Align align;
};

// The lines' table: the description, then the quantity, the price, the rate and the total. The
// figures' columns keep at least their usual widths and widen to their longest text and a space
// before it, so that two figures never read as one; the description takes what is left.
constexpr double kColGap = 5, kFigureRoom = 10;
// columnsFor and the row drawing address these by index, 0 for the description to 4 for the total,
// so the order is fixed. The zeros are filled in by columnsFor.
struct Columns {
  Column at[5] = {{"Descrição", kMargin, 0, Align::Left},
                  {"Qtd.", 0, 50, Align::Right},
                  {"Preço s/ IVA", 0, 85, Align::Right},
                  {"IVA", 0, 40, Align::Right},
                  {"Total c/ IVA", 0, 95, Align::Right}};
};

struct LineTexts {
  std::string quantity, price, rate, total;
};

// Used for measuring and again for drawing, so both see the same text. The total is rounded once,
// after the quantity is multiplied by the unit price with VAT.
LineTexts lineTexts(const DocLine& l) {
  return {formatQty(l.quantity), formatKz(l.unitPrice), l.iva == 0 ? "Isento" : std::to_string(l.iva) + "%",
          formatKz(round2(l.quantity * grossUnitPrice(l)))};
}

Columns columnsFor(Page& p, const std::vector<DocLine>& lines) {
  Columns c;
  // Columns only grow: a price 60 wide needs 70 and stays at 85, while one 100 wide makes the
  // column 110.
  auto widen = [&](int i, double w) { c.at[i].w = std::max(c.at[i].w, w + kFigureRoom); };
  for (int i = 1; i < 5; ++i) widen(i, p.width(c.at[i].label, 8, true));
  // Sizes and faces repeat those of the row drawing in renderDocumentPdf; a change there has to be
  // made here too.
  for (const auto& l : lines) {
    const LineTexts t = lineTexts(l);
    widen(1, p.width(t.quantity, 9, false, true));
    widen(2, p.width(t.price, 9, false, true));
    widen(3, p.width(t.rate, 9));
    widen(4, p.width(t.total, 9, false, true));
  }
  // Places the columns from the right margin inwards. At the usual widths the total starts at
  // 460.276 and the quantity at 270.276, which leaves 225.276 for the description.
  double right = kPageW - kMargin;
  for (int i = 4; i >= 1; --i) {
    c.at[i].x = right - c.at[i].w;
    right = c.at[i].x - kColGap;
  }
  c.at[0].w = right - kMargin;
  return c;
}

double tableHeader(Page& p, const Columns& cols, double y) {
  for (const auto& c : cols.at) p.line(c.label, c.x, y, c.w, 8, true, c.align, false, 0.3);
  p.rule(kMargin, kPageW - kMargin, y + 14, 0.4);
  return y + 18;
}

}  // namespace

std::string renderDocumentPdf(const json& r, const json& tenant, const std::optional<Logo>& logo) {
  Writer out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&Writer::write, &out, kPageW, kPageH);
  cairo_t* cr = cairo_create(surface);
  Page p(cr);
  const std::string type = str(r, "invoiceType");
  const std::string number = str(r, "invoiceNumber");
  const json company = tenant.value("company", json::object());
  int pageNo = 1;
  auto footer = [&] {
    p.text("Processado por computador · Zuvarento · " + number + " · Página " + std::to_string(pageNo), kMargin,
           kPageH - 40, kPageW - 2 * kMargin, 7, false, Align::Center, false, 0.45);
  };
  // A fiscal document says on every page what the tax authority gave it: a page that the document
  // goes on from carries its AGT number and QR code in a strip above the footer.
  const bool fiscal = type != "PROFORMA" && !r.value("internal", false);
  const std::string agtNo = str(r, "agtDocumentNo"), qrData = str(r, "qrData");
  // Height kept free above the footer on pages that are continued. At 64 the rows must start by
  // 697.89 instead of 761.89; at 0 fiscalStrip draws nothing.
  const double strip = fiscal && (!agtNo.empty() || !qrData.empty()) ? 64 : 0;
  auto fiscalStrip = [&] {
    if (strip == 0) return;
    const double sy = kBottom - strip + 6;
    p.rule(kMargin, kPageW - kMargin, sy - 4, 0.8);
    double ty = sy + 4;
    ty += p.text(docLabel(type) + " " + number + " · Estado na AGT: " + agtLabel(str(r, "agtStatus")), kMargin, ty, 380,
                 8.5, true);
    if (!agtNo.empty()) p.text("N.º AGT: " + agtNo, kMargin, ty, 380, 8.5, false, Align::Left, true);
    if (!qrData.empty()) p.qr(qrData, kPageW - kMargin - 54, sy, 54);
  };
  // Every page after the first opens with the company and the document it belongs to.
  auto continuationHeader = [&] {
    double ly = kMargin, ry = kMargin;
    ly += p.text(str(company, "name"), kMargin, ly, 280, 11, true);
    ly += p.text("NIF " + str(tenant, "nif"), kMargin, ly, 280, 8.5, false, Align::Left, false, 0.25);
    const double rx = 330, rw = kPageW - kMargin - rx;
    ry += p.text(docLabel(type), rx, ry, rw, 11, true, Align::Right);
    ry += p.text(number, rx, ry, rw, 10, false, Align::Right, true);
    ry += p.text("Data: " + luandaDate(str(r, "issuedAt"), true), rx, ry, rw, 8.5, false, Align::Right);
    const double bottom = std::max(ly, ry) + 6;
    p.rule(kMargin, kPageW - kMargin, bottom, 0.8);
    return bottom + 10;
  };
  // Strip and footer belong to the page being left, so they come before cairo_show_page, and the
  // number goes up only after the footer has used it. The caller must go on from the answered y.
  // The last page does not come through here.
  auto newPage = [&] {
    fiscalStrip();
    footer();
    cairo_show_page(cr);
    ++pageNo;
    return continuationHeader();
  };

  // Header: company on the left, the document on the right.
  double y = kMargin;
  if (logo) {
    const double h = p.logo(*logo, kMargin, y, 140, 48);
    if (h > 0) y += h + 6;
  }
  y += p.text(str(company, "name"), kMargin, y, 280, 14, true);
  y += p.text("NIF " + str(tenant, "nif"), kMargin, y, 280, 9, false, Align::Left, false, 0.25);
  if (!str(company, "address").empty())
    y += p.text(str(company, "address"), kMargin, y, 280, 9, false, Align::Left, false, 0.25);
  std::string contacts = str(company, "phone");
  if (!str(company, "email").empty()) contacts += (contacts.empty() ? "" : " · ") + str(company, "email");
  if (!contacts.empty()) y += p.text(contacts, kMargin, y, 280, 9, false, Align::Left, false, 0.25);

  const double rx = 330, rw = kPageW - kMargin - rx;
  double ry = kMargin;
  ry += p.text(docLabel(type), rx, ry, rw, 16, true, Align::Right);
  ry += p.text(number, rx, ry, rw, 12, false, Align::Right, true);
  ry += p.text("Data: " + luandaDate(str(r, "issuedAt"), true), rx, ry, rw, 9, false, Align::Right);
  // Midnight UTC is 01:00 in Luanda, so adding it to the bare date keeps the same day.
  if (type == "PROFORMA" && !str(r, "validUntil").empty())
    ry += p.text("Válida até " + luandaDate(str(r, "validUntil") + "T00:00:00.000Z", false), rx, ry, rw, 9, false,
                 Align::Right);
  if (!str(r, "issuedByName").empty())
    ry += p.text("Operador: " + str(r, "issuedByName"), rx, ry, rw, 9, false, Align::Right);
  y = std::max(y, ry) + 14;

  // Customer.
  std::string who = "NIF " + str(r, "customerNif");
  if (!str(r, "customerAddress").empty()) who += " · " + str(r, "customerAddress");
  // The background comes first because cairo paints over what is there. It is 52 high, and the 64
  // added to y leaves 12 points before the table.
  p.box(kMargin, y, kPageW - 2 * kMargin, 52, 0.95);
  double cy = y + 6;
  cy += p.text("CLIENTE", kMargin + 8, cy, 300, 7, true, Align::Left, false, 0.4);
  cy += p.text(str(r, "customerName"), kMargin + 8, cy, kPageW - 2 * kMargin - 16, 11, true);
  p.text(who, kMargin + 8, cy, kPageW - 2 * kMargin - 16, 9);
  y += 64;

  // Lines.
  const std::vector<DocLine> lines = linesOf(r);
  const Columns cols = columnsFor(p, lines);
  const Column* col = cols.at;
  y = tableHeader(p, cols, y);
  for (const auto& l : lines) {
    // As the argument, newPage runs first, and the table header then goes under the new page's
    // heading. With a strip, a one-line row begun at 697.89 ends at 713.89, above the strip's rule
    // at 719.89.
    if (y > kBottom - 20 - strip) y = tableHeader(p, cols, newPage());
    const LineTexts t = lineTexts(l);
    const double h = p.text(l.description, col[0].x, y, col[0].w, 9);
    p.line(t.quantity, col[1].x, y, col[1].w, 9, false, Align::Right, true);
    p.line(t.price, col[2].x, y, col[2].w, 9, false, Align::Right, true);
    p.line(t.rate, col[3].x, y, col[3].w, 9, false, Align::Right);
    p.line(t.total, col[4].x, y, col[4].w, 9, false, Align::Right, true);
    y += std::max(h, 12.0) + 4;
    p.rule(kMargin, kPageW - kMargin, y - 2, 0.88);
  }

  // Totals on the right, so that what is printed adds up: with a discount, the lines' sum with VAT
  // less the discount is the total; under the total the VAT summary after the discount, whose
  // bases and VAT add up to that same total.
  const double total = amount(r, "total"), discount = amount(r, "discount");
  std::vector<std::pair<std::string, std::string>> terms, summary;
  // A total of 900 with a discount of 100 prints 1000, then -100, and the total row gives 900.
  if (discount > 0) {
    terms.push_back({"Subtotal c/ IVA", formatKz(round2(total + discount))});
    terms.push_back({"Desconto", "-" + formatKz(discount)});
  }
  for (const auto& v : vatByRate(lines, discount))
    summary.push_back(
        {v.rate == 0 ? "Isento s/ " + formatKz(v.base) : "IVA " + std::to_string(v.rate) + "% s/ " + formatKz(v.base),
         formatKz(v.iva)});
  // Room for the totals and the tax-authority part. A discount and one VAT rate make 18 x 4 + 130
  // = 202, so a y above 579.89 starts a new page. The strip is not subtracted, because the last
  // page has none.
  const double need = 18.0 * static_cast<double>(terms.size() + summary.size() + 1) + 130;
  if (y + need > kBottom) y = newPage();
  y += 8;
  // The box is at least its usual width and widens to the left for its longest row: a label and
  // its amount each stay on one line, apart.
  constexpr double kRowGap = 12;
  const std::string totalText = formatKz(total);
  // The usual width is 235.276, which puts the left edge tx at 320. Sizes and faces match those of
  // the rows drawn below.
  double tw = std::max(kPageW - kMargin - 320,
                       p.width("Total", 12, true) + kRowGap + p.width(totalText, 12, true, true));
  for (const auto* rows : {&terms, &summary})
    for (const auto& [label, value] : *rows)
      tw = std::max(tw, p.width(label, 9) + kRowGap + p.width(value, 9, false, true));
  const double tx = kPageW - kMargin - tw;
  double ty = y;
  auto row = [&](const std::string& label, const std::string& value) {
    p.line(label, tx, ty, tw, 9, false, Align::Left, false, 0.25);
    p.line(value, tx, ty, tw, 9, false, Align::Right, true);
    ty += 16;
  };
  for (const auto& [label, value] : terms) row(label, value);
  p.rule(tx, kPageW - kMargin, ty + 1, 0.3);
  ty += 5;
  p.line("Total", tx, ty, tw, 12, true);
  p.line(totalText, tx, ty, tw, 12, true, Align::Right, true);
  ty += 20;
  for (const auto& [label, value] : summary) row(label, value);

  // Notes on the left: payment, exemption, links to other documents, notes.
  double ny = y;
  // The notes get what the totals box leaves: 264 points at its usual width, less when it widens.
  const double nw = tx - kMargin - 16;
  auto note = [&](const std::string& s) { ny += p.text(s, kMargin, ny, nw, 8.5, false, Align::Left, false, 0.2) + 3; };
  // An FT is noted as on credit even if the record names a payment method; a proforma gets no
  // payment line.
  if (type == "FT")
    note("Pagamento: A crédito");
  else if (!str(r, "paymentMethod").empty() && type != "PROFORMA")
    note("Pagamento: " + str(r, "paymentMethod"));
  if (!str(r, "scheme").empty()) note("Isenção: " + exemptionLabel(str(r, "scheme")));
  if (!str(company, "iban").empty()) note("IBAN: " + str(company, "iban"));
  if (!str(r, "creditedFrom").empty()) note("Rectifica " + str(r, "creditedFrom") + " · Motivo: " + str(r, "reason"));
  if (!str(r, "convertedFrom").empty()) note("Conversão de " + str(r, "convertedFrom"));
  if (!str(r, "convertedTo").empty()) note("Convertida em " + str(r, "convertedTo"));
  if (!str(r, "notes").empty()) note(str(r, "notes"));
  if (type == "PROFORMA") note("Pró-forma: documento sem valor fiscal.");

  // The tax authority: state, its number and the QR code.
  double ay = std::max(ny, ty) + 14;
  if (type != "PROFORMA") {
    p.rule(kMargin, kPageW - kMargin, ay - 6, 0.8);
    // value() falls back to false only when the key is absent; a value that is not a boolean
    // throws.
    if (r.value("internal", false)) {
      p.text("Documento interno, emitido sem AGT: sem validade fiscal.", kMargin, ay, 380, 9, true);
    } else {
      double sy = ay;
      sy += p.text("Estado na AGT: " + agtLabel(str(r, "agtStatus")), kMargin, sy, 380, 9, true);
      if (!str(r, "agtDocumentNo").empty())
        sy += p.text("N.º AGT: " + str(r, "agtDocumentNo"), kMargin, sy, 380, 9, false, Align::Left, true);
      if (str(r, "qrData").empty())
        p.text("Sem QR enquanto a AGT não valida o documento.", kMargin, sy, 380, 8, false, Align::Left, false, 0.4);
    }
    if (!str(r, "qrData").empty() && !r.value("internal", false))
      p.qr(str(r, "qrData"), kPageW - kMargin - 96, ay - 2, 96);
  }
  footer();
  cairo_show_page(cr);
  cairo_destroy(cr);
  // Finishing makes cairo write the rest of the PDF through Writer, so out.bytes may be read only
  // after this.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out.bytes;
}

}  // namespace zcloud
