// Half-up rounding on the decimal value that a double stands for.
//
// The literal `Math.round(x * 100) / 100` works on the binary value: 4.515 (4.30 Kz at 5 %) is held as
// 4.51499…, and x * 100 as 451.49999…, so it rounds down. Taking the scaled value to 15 significant
// digits first recovers the decimal the amount stands for (doubles carry 15.9), and the tie is then
// broken upwards, towards positive infinity: 2.5 → 3, −2.5 → −2.

export function roundHalfUp(value: number, decimals: number): number {
  if (!Number.isFinite(value)) return value;
  const factor = 10 ** decimals;
  const scaled = Number((value * factor).toPrecision(15));
  // Math.round breaks ties towards positive infinity and is exact for every double; `|| 0` drops -0.
  return Math.round(scaled) / factor || 0;
}
