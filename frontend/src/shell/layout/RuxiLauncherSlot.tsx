// A module of its own: the route table's root draws it on every page, the sign-in screens too,
// which load nothing else of the layout.

/** The assistant's launcher that the route table's root draws on every page. */
export function RuxiLauncherSlot(_props: { floating: boolean }) {
  return null;
}
