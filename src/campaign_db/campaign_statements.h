#pragma once
// The texts of the campaign statements, line by line, as production runs them (Oracle dialect).
// Line numbers matter: the run replaces the limit line (5) and the completion filter (6).

#include <cstdint>
#include <string>
#include <vector>

namespace campaign_db {

using Lines = std::vector<std::string>;

// SQLQuery2: the distinct users of the previous list not yet completed, column cnt.
Lines RemainingCountText();
// SQLQuery3: the month-start insert from the previous list, rows unmarked.
Lines MonthStartInsertText();
// SQLQuery4: the top-up insert from the previous list, rows marked 'L'.
Lines PreviousListInsertText();
// SQLQuery5: the top-up insert from the full list, rows marked 'S'.
Lines FullListInsertText();

// Line numbers within the inserts.
inline constexpr std::size_t kLimitLine = 5;
inline constexpr std::size_t kCompletionFilterLine = 6;

// The limit line that lets the call list grow to `rows` numbers
// ("where rownum <= 6000 - (select count(phone) from lst_obz_cur_mnt)").
std::string ListLimitLine(std::int64_t rows);
// The quota limit line: at most `quota` rows, the number directly after "<=" ("where rownum <=250").
std::string QuotaLimitLine(std::int64_t quota);
// Leaves out the users already completed.
inline constexpr const char* kCompletionFilter =
    "and not exists (select t8.user_id from lst_obz_complete t8 where t12.user_id = t8.user_id)";

// The control mark of a day: today's rows of ctrl_lst_obz, for a date text "dd.mm.yyyy".
std::string ControlCountText(const std::string& date_text);
// Removes the completions of the previous list once all of its users are completed.
inline constexpr const char* kPurgeText = "delete from lst_obz_complete where deb_status = 'L'";

}  // namespace campaign_db
