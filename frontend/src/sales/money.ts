// Rounding of money (cents) and quantities (thousandths), half up on the decimal value.
//
// The literal `Math.round(x * 100) / 100` works on the binary value: 4.515 (4.30 Kz at 5 %) is held as
// 4.51499999…, and x * 100 as 451.49999…, so it rounds down. Taking the scaled value to 15 significant
// digits first recovers the decimal the amount stands for (doubles carry 15.9), and the tie is then
// broken upwards, towards positive infinity: 2.5 → 3, −2.5 → −2.

function roundTo(value: number, factor: number): number {
  if (!Number.isFinite(value)) return value;
  const scaled = Number((value * factor).toPrecision(15));
  // Math.round breaks ties towards positive infinity and is exact for every double.
  return (Math.round(scaled) / factor) || 0;
}

/** Amount rounded to cents, halves upwards. */
export function round2(value: number): number {
  return roundTo(value, 100);
}

/** Quantity rounded to 3 decimals, halves upwards. */
export function round3(value: number): number {
  return roundTo(value, 1000);
}
