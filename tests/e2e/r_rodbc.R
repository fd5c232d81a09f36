#!/usr/bin/Rscript
# R with RODBC as an R user reaches the driver, through the unixODBC Driver Manager over the
# data source PlrClient that run_client.py sets up: odbcConnect, sqlQuery, sqlFetch,
# sqlTables, sqlColumns and the error messages. What the driver refuses (switching autocommit
# off, primary keys, which the product's storage layer does not give) is checked to be refused
# as it should be.
#   run_client.py DRIVER PLRDATA LOAD_ROWS r_rodbc.R
# Exits 77 (skipped) when RODBC is not installed.
if (!requireNamespace("RODBC", quietly = TRUE)) {
    cat("RODBC is not installed: skipped\n")
    quit(status = 77)
}
library(RODBC)

passed <- 0
failed <- 0
# One check, printed and counted: what was got must equal what was expected.
check <- function(what, got, expected = TRUE) {
    ok <- identical(got, expected)
    cat(if (ok) "ok   " else "FAIL ", what,
        if (ok) "" else paste0(": ", deparse(got), " != ", deparse(expected)), "\n", sep = "")
    if (ok) passed <<- passed + 1 else failed <<- failed + 1
}

ch <- odbcConnect("PlrClient", uid = "KLOVUD", pwd = "master")
check("odbcConnect", inherits(ch, "RODBC"))
if (!inherits(ch, "RODBC")) quit(status = 1)
check("a wrong password is refused",
      suppressWarnings(odbcConnect("PlrClient", uid = "KLOVUD", pwd = "wrong")), -1L)

rows <- sqlQuery(ch, paste("SELECT Company_Name, Phone_1, Private FROM Company WHERE",
                           "Company_Name BETWEEN 'Company 010' AND 'Company 012'",
                           "ORDER BY Company_Name"), stringsAsFactors = FALSE)
check("sqlQuery rows", nrow(rows), 3L)
check("sqlQuery column names", tolower(names(rows)), c("company_name", "phone_1", "private"))
check("sqlQuery values", c(rows[2, 1], rows[2, 2]), c("Company 011", "040 555 0011"))
check("sqlQuery NULL is NA", is.na(rows[1, 2]))
check("sqlQuery number column", is.numeric(rows[, 3]))
count <- sqlQuery(ch, "SELECT COUNT(*) FROM Company")
check("sqlQuery of a set function", count[1, 1], 230L)

fetched <- sqlFetch(ch, "Company", max = 5, stringsAsFactors = FALSE)
check("sqlFetch rows", nrow(fetched), 5L)
columns <- sqlColumns(ch, "Company")
check("sqlFetch columns are the catalog's", tolower(names(fetched)),
      tolower(columns$COLUMN_NAME))
check("sqlColumns types", columns$TYPE_NAME[toupper(columns$COLUMN_NAME) == "COMPANY_NAME"],
      "VARCHAR")

tables <- sqlTables(ch)
check("sqlTables", all(c("company", "people", "notes") %in% tolower(tables$TABLE_NAME)))
check("sqlTables types", unique(tables$TABLE_TYPE), "TABLE")

bad <- sqlQuery(ch, "SELECT No_Such_Column FROM Company")
check("a bad column gives its message",
      any(grepl("42S22.*Invalid column name: 'No_Such_Column'", bad)))

# Refusals: the product's database offers no transactions through the driver, and its storage
# layer gives no primary keys.
# RODBC keeps no message of a refused autocommit switch, only its -1.
check("autocommit off refused", odbcSetAutoCommit(ch, FALSE), -1L)
check("primary keys refused", sqlPrimaryKeys(ch, "Company"), -1L)
check("primary keys message", any(grepl("HYC00.*Driver not capable", odbcGetErrMsg(ch))))

close(ch)
cat(passed, " passed, ", failed, " failed\n", sep = "")
quit(status = if (failed > 0) 1 else 0)
