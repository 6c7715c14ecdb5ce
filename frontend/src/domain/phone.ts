// Angolan mobile numbers: 9 digits beginning with 9, country code 244.

export function normalizePhone(text: string | null | undefined): string {
  let digits = (text ?? "").replace(/\D+/g, "");
  const m = /^(?:00)?244(\d{9,})$/.exec(digits);
  if (m) digits = m[1];
  return digits.slice(0, 9);
}

export function isValidPhone(text: string | null | undefined): boolean {
  return /^9\d{8}$/.test(normalizePhone(text));
}

export function isOptionalPhone(text: string | null | undefined): boolean {
  return normalizePhone(text) === "" || isValidPhone(text);
}

export function formatPhone(text: string | null | undefined): string {
  const d = normalizePhone(text);
  if (d === "") return "";
  return `+244 ${d.slice(0, 3)} ${d.slice(3, 6)} ${d.slice(6)}`.trimEnd();
}

export function toIntlPhone(text: string | null | undefined): string | null {
  return isValidPhone(text) ? "+244" + normalizePhone(text) : null;
}

export const phoneInputProps = {
  type: "tel",
  inputMode: "numeric",
  autoComplete: "tel-national",
  placeholder: "9XX XXX XXX",
} as const;
