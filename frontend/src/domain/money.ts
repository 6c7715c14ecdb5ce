// Rounding of money (cents) and quantities (thousandths), half up on the decimal value.
import { roundHalfUp } from "./rounding";

/** Amount rounded to cents, halves upwards. */
export function round2(value: number): number {
  return roundHalfUp(value, 2);
}

/** Quantity rounded to 3 decimals, halves upwards. */
export function round3(value: number): number {
  return roundHalfUp(value, 3);
}
