// The job input loop and the task lines with the run-wide settings and OPTVAL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "control/units.h"

namespace torvan {

class LineFile;
struct KeywordValues;

// Reads JobInput() up to STOP/EXIT or its end; iecho is the unit that echoes
// the keywords of task lines (0: none).
void ReadJobInput(int iecho);
// One task line: line upper-cased, cut at "!", "#" blanked; copy is the line
// as read (left-adjusted, case kept). OPTVAL reads its block from in.
void ReadTaskLine(const std::string& line, const std::string& copy, int iecho, LineFile& in);
// The lines after an OPTVAL keyword up to a blank line (appended to OptVal).
void ReadOptValBlock(LineFile& in);
// A word of the input line just read that no keyword of its kind reads:
// " WARNING! Line N of JOB.inp: no <kind> keyword reads <word>; it is ignored."
std::string UnreadWordText(std::string_view kind, std::string_view word);
// A keyword word of the input line just read with text after the closing
// parenthesis of its values: " WARNING! Line N of JOB.inp: no keyword reads
// the text <text> after the closing parenthesis of <word>; it is ignored.";
// empty when the word has none.
std::string TextAfterParenthesisText(std::string_view word);
// Marks word i of a keyword line (words, with read beside them) as read by a
// keyword; the first time, text after the closing parenthesis of its values
// is named at once. An index outside the words changes nothing.
void MarkWordRead(std::vector<bool>& read, const std::vector<std::string>& words, int i);
// A warning of the input reader, to the job report alone (WriteWarning with
// WarnAlso::None; kind as there).
void WriteInputWarning(const std::string& text, WarningPlace kind = WarningPlace::Here());
// UnreadWordText written at once.
void WarnUnreadWord(std::string_view kind, std::string_view word);
// The values of a keyword beyond the number it takes, word being the
// keyword's word of the line: "<KEY> takes 1 value, and <word> gives 2: <v>
// is not read." (up to three values named, more counted); empty when there
// are none. Every keyword of a fixed number of values names its extra values
// so.
std::string ExtraValuesText(std::string_view word, std::string_view key, int takes, const KeywordValues& kv);
// ExtraValuesText of a keyword of the input line just read, after the line's
// head, to the job report.
void WarnExtraValues(std::string_view word, std::string_view key, int takes, const KeywordValues& kv);
// One "name = value" line per run-wide setting of the task lines.
std::string DumpSettings();

}  // namespace torvan
