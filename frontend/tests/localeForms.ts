// The forms the screens write counts and dates in: the locale of the computer the tests run on (its LANG), as
// the screens use the person's. An expected sentence builds its numbers and dates here, so that it holds in every
// locale; in the default one these are "1,200" and "Thursday, May 2, 2024".

/** A count as the computer's locale groups and writes its digits. */
export const localCount = (n: number): string => n.toLocaleString();

/** A calendar day (noon of it, so no zone moves it) with the parts `options` names, in the computer's locale. */
export function localDay(year: number, month: number, day: number, options: Intl.DateTimeFormatOptions): string {
  return new Date(year, month - 1, day, 12).toLocaleDateString(undefined, options);
}
