#!/usr/bin/ruby
# Ruby with ruby-odbc as a Ruby user reaches the driver, through the unixODBC Driver Manager over
# the data source PlrClient that run_client.py sets up: connect, run and fetch, prepare and
# execute with parameters, do of an UPDATE, tables, columns and errors. What the driver refuses
# (switching autocommit off, primary keys, which the product's storage layer does not give) is
# checked to be refused as it should be. Debian's ruby-odbc needs the Driver Manager preloaded:
#   LD_PRELOAD=libodbc.so.2 run_client.py DRIVER PLRDATA LOAD_ROWS ruby_odbc.rb
# Exits 77 (skipped) when ruby-odbc is not installed.
begin
  require "odbc"
rescue LoadError
  puts "ruby-odbc is not installed: skipped"
  exit 77
end

$passed = $failed = 0
# One check, printed and counted: what was got must equal what was expected.
def check(what, got, expected = true)
  ok = got == expected
  puts((ok ? "ok   " : "FAIL ") + what + (ok ? "" : ": #{got.inspect} != #{expected.inspect}"))
  ok ? $passed += 1 : $failed += 1
end

# The message of the ODBC::Error that the block raises, or "" when it raises none.
def error_of
  yield
  ""
rescue ODBC::Error => e
  e.message
end

db = ODBC.connect("PlrClient", "KLOVUD", "master")
check("connect", db.connected?)
check("a wrong password is refused",
      error_of { ODBC.connect("PlrClient", "KLOVUD", "wrong") }.include?("Invalid password."))

st = db.run("SELECT Company_Name, Phone_1 FROM Company WHERE Company_Name BETWEEN " \
            "'Company 010' AND 'Company 012' ORDER BY Company_Name")
check("run: column names", st.columns.keys.map(&:downcase), %w[company_name phone_1])
check("run: rows, NULL as nil", st.fetch_all,
      [["Company 010", nil], ["Company 011", "040 555 0011"], ["Company 012", "040 555 0012"]])
st.drop

st = db.prepare("SELECT Company_Name, Phone_1 FROM Company WHERE Company_Name = ?")
st.execute("Company 021")
check("prepare and execute with a parameter", st.fetch, ["Company 021", "040 555 0021"])
st.execute("Company 022")
check("executed again", st.fetch, ["Company 022", "040 555 0022"])
st.drop
st = db.run("SELECT Company_Name FROM Company WHERE Company_Name LIKE ? AND Private = ?",
            "Anna P%", 1)
check("text and number parameters", st.fetch_all.size, 20)
st.drop
check("do of an UPDATE counts its rows",
      db.do("UPDATE Company SET Phone_2 = ? WHERE Company_Name = ?", "040 666 0001",
            "Company 030"), 1)

tables = db.tables.fetch_all.map { |t| t[2].downcase }
check("tables", (%w[company people notes] - tables).empty?)
columns = db.columns("Company").fetch_all
check("columns", columns.find { |c| c[3].casecmp?("Company_Name") }&.at(5), "VARCHAR")

check("a bad column raises with its name",
      error_of { db.run("SELECT No_Such_Column FROM Company") }.include?("No_Such_Column"))

# Refusals: the product's database offers no transactions through the driver, and its storage
# layer gives no primary keys. ruby-odbc speaks ODBC 2, so the states are ODBC 2's.
check("autocommit off refused", error_of { db.autocommit = false },
      "S1C00 (0) [Pelorinth][ODBC Driver]Driver not capable.")
check("autocommit stays on", db.autocommit, true)
check("primary keys refused", error_of { db.primary_keys("Company") },
      "S1C00 (0) [Pelorinth][ODBC Driver]Driver not capable.")

db.disconnect
puts "#{$passed} passed, #{$failed} failed"
exit($failed.zero? ? 0 : 1)
