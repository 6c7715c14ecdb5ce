import { describe, expect, it } from "vitest";
import { barCells, barChartHtml, chartKeyLabel, daysBetween, fileNamePeriod, hourRange, isMonthlyRange, luandaDateTime, luandaDay, periodText } from "./reportText";

describe("period texts", () => {
  it.each([
    ["one day", "2026-03-05", "2026-03-05", "05/03/2026", "05-03-2026"],
    ["a range", "2026-03-01", "2026-03-31", "01/03/2026 a 31/03/2026", "01-03 a 31-03-2026"],
    ["a range into another year loses the start's year in the file name only", "2025-12-01", "2026-01-31", "01/12/2025 a 31/01/2026", "01-12 a 31-01-2026"],
    ["a text of another form", "ontem", "hoje", "ontem a hoje", "ontem a hoje"],
  ])("%s", (_, from, to, text, file) => {
    expect(periodText(from, to)).toBe(text);
    expect(fileNamePeriod(from, to)).toBe(file);
  });

  it.each([
    ["2026-03", "mar 26"],
    ["2025-12", "dez 25"],
    ["2026-03-05", "05/03"],
    ["Dinheiro", "Dinheiro"],
  ])("chart key %s is %s", (key, label) => expect(chartKeyLabel(key)).toBe(label));

  it("writes hour ranges up to 24h", () => {
    expect(hourRange(9)).toBe("09h–10h");
    expect(hourRange(23)).toBe("23h–24h");
  });
});

describe("Luanda times", () => {
  it.each([
    ["late evening UTC is the next day", "2025-03-04T23:30:00Z", "05/03/2025 00:30", "05/03/2025"],
    ["midday", "2025-03-04T11:05:00Z", "04/03/2025 12:05", "04/03/2025"],
    ["no time", null, "—", "—"],
    ["not a date", "amanhã", "—", "—"],
  ])("%s", (_, value, dateTime, day) => {
    expect(luandaDateTime(value)).toBe(dateTime);
    expect(luandaDay(value)).toBe(day);
  });
});

describe("31 or 32 days", () => {
  it.each([
    ["2026-01-01", "2026-02-01", 31, false],
    ["2026-01-01", "2026-02-02", 32, true],
    ["2024-02-01", "2024-03-03", 31, false],
    ["2026-03-05", "2026-03-05", 0, false],
  ])("%s to %s is %d days, monthly %s", (from, to, days, monthly) => {
    expect(daysBetween(from, to)).toBe(days);
    expect(isMonthlyRange(from, to)).toBe(monthly);
  });
});

describe("bars", () => {
  it("measures each value against the largest, negatives as 0", () => {
    expect(barCells([50, -10, 100], String).map((c) => c.bar)).toEqual([0.5, 0, 1]);
    expect(barCells([0, -3], String).map((c) => c.bar)).toEqual([0, 0]);
  });

  it("draws columns with compact values above positive bars and escaped labels", () => {
    const html = barChartHtml([
      { label: "<a>", value: 2000 },
      { label: "b", value: 500 },
      { label: "c", value: -5 },
    ]);
    expect(html).toContain('style="height:100.0%"');
    expect(html).toContain('style="height:25.0%"');
    expect(html).toContain('style="height:0.5%"');
    expect(html.match(/class="val"/g)).toHaveLength(2);
    expect(html).not.toContain("Kz");
    expect(html).toContain("<span>&lt;a&gt;</span>");
  });

  it("with every value 0 or negative draws every bar at 0.5 % without values", () => {
    const html = barChartHtml([
      { label: "a", value: 0 },
      { label: "b", value: -1 },
    ]);
    expect(html.match(/height:0\.5%/g)).toHaveLength(2);
    expect(html).not.toContain('class="val"');
  });
});
