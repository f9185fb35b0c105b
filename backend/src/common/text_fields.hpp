#pragma once
// One rule for every text field a person writes into a record (task titles and notes, snippet triggers,
// conversation titles and summaries, prompt fields, profile values, planning notes): a control character, a NUL
// above all, would cut the text where it is shown or quoted, or break its line, so none is kept. In a field of one
// line every control character becomes a space; in a text of many lines line feeds and tabs stay, a carriage
// return before a line feed goes, and every other control character becomes a space. Invalid UTF-8 is read as
// U+FFFD. Trimming and limits stay with each field's owner.
#include <string>
#include <string_view>

namespace text_fields {

std::string one_line(std::string_view text);
std::string many_lines(std::string_view text);

}  // namespace text_fields
