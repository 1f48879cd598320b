/*
 * Returns the campaign statements as lists of lines, in Oracle's dialect, together with builders
 * for the lines the run swaps in. The inserts are kept as lines so that whole lines can be
 * replaced by index before they are joined.
 */
#include "campaign_db/campaign_statements.h"

namespace campaign_db {

Lines RemainingCountText() {
  return {
      "select count (distinct user_id) as cnt",
      "from lst_obz_cur_mnt_prev t12",
      "where not exists (select t8.user_id",
      "from lst_obz_complete t8",
      "where t12.user_id = t8.user_id)",
  };
}

// Counting from zero, index 5 is the commented-out limit line and index 6 the live completion
// filter.
Lines MonthStartInsertText() {
  return {
      "insert",
      "into",
      "lst_obz_cur_mnt (user_id, phone, date_cr)",
      "select t12.user_id, t12.phone, sysdate",
      "from lst_obz_cur_mnt_prev t12",
      "--where rownum <= 4000 - (select count(phone) from lst_obz_cur_mnt)",
      "and not exists (select t8.user_id from lst_obz_complete t8 where t12.user_id = t8.user_id)",
  };
}

// Here both index 5 and index 6 are commented out, so without a replacement the insert copies the
// whole previous list.
Lines PreviousListInsertText() {
  return {
      "insert",
      "into",
      "lst_obz_cur_mnt (user_id, phone, date_cr, deb_status)",
      "select t12.user_id, t12.phone, sysdate, 'L'",
      "from lst_obz_cur_mnt_prev t12",
      "--where rownum <= 4000 - (select count(phone) from lst_obz_cur_mnt)",
      "--and not exists (select t8.user_id from lst_obz_complete t8 where t12.user_id = t8.user_id)",
  };
}

Lines FullListInsertText() {
  return {
      "insert",
      "into",
      "lst_obz_cur_mnt (user_id, phone, date_cr, deb_status)",
      "select t12.user_id, t12.phone, sysdate, 'S'",
      "from lst_obz_cur_mnt_all t12",
      "-- where rownum <= 4000 - (select count(phone) from lst_obz_cur_mnt)",
      "--and not exists (select t8.user_id from lst_obz_complete t8 where t12.user_id = t8.user_id)",
  };
}

// ListLimitLine(6000) stops the insert once lst_obz_cur_mnt, counted as it stands before the
// insert, would reach 6000 rows.
std::string ListLimitLine(std::int64_t rows) {
  return "where rownum <= " + std::to_string(rows) + " - (select count(phone) from lst_obz_cur_mnt)";
}

std::string QuotaLimitLine(std::int64_t quota) { return "where rownum <=" + std::to_string(quota); }

// date_text is pasted between the quotes as it is, so it has to be in the form dd.mm.yyyy to match
// to_char's output.
std::string ControlCountText(const std::string& date_text) {
  return "select count(*) as cnt from ctrl_lst_obz where to_char(date_update, 'dd.mm.yyyy') = '" + date_text + "'";
}

}  // namespace campaign_db
