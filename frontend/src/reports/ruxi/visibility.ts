/** Where neither the floating panel nor the header button shows: the assistant's own page and the station sign-in. */
export function ruxiHiddenOn(pathname: string): boolean {
  return pathname.startsWith("/app/ruxi") || pathname === "/posto";
}
