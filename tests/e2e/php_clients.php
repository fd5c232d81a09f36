<?php
// PHP's odbc extension and PDO_ODBC over the data source named by the first argument (set up
// and filled by php_clients.sh): the calls PHP users make first, each check counted; the exit
// status is 1 if one failed. The second argument "child" runs one PDO case on its own, for the
// parent to see how the process ends.
$dsn = $argv[1];
$passed = $failed = 0;
function check($what, $got, $expected = true) {
    global $passed, $failed;
    $ok = $got === $expected;
    echo ($ok ? "ok   " : "FAIL ") . $what . ($ok ? "" : ": " . var_export($got, true) . " !== " .
        var_export($expected, true)) . "\n";
    $ok ? $passed++ : $failed++;
}
function pdo($dsn, $options = []) {
    return new PDO("odbc:$dsn", "KLOVUD", "master",
                   $options + [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
}
function pdoState(callable $call) {
    try { $call(); return "no error"; } catch (PDOException $e) { return $e->errorInfo[0]; }
}
$three = "SELECT Company_Name, Phone_1 FROM Company WHERE Company_Name BETWEEN 'Company 010' " .
         "AND 'Company 012'";

if (($argv[2] ?? "") === "child") {
    // PDO binds every input value for data at execution; the Driver Manager's cursor library,
    // which PDO fetches through from a driver without SQLExtendedFetch, fails after that.
    $s = pdo($dsn)->prepare("SELECT Company_Name FROM Company WHERE Company_Name = ?");
    $s->execute(["Company 011"]);
    echo "fetched " . $s->fetchColumn() . "\n";
    exit(0);
}

// ---- The odbc extension ----
// The Driver Manager hands the driver PHP's ODBC 3 question for SQL_DESC_OCTET_LENGTH, which an
// ODBC 2 driver refuses; PHP warns and takes the display size instead.
$warnings = [];
set_error_handler(function ($level, $message) use (&$warnings) {
    $warnings[] = $message;
    return true;
});
check("odbc: a wrong password is refused", odbc_connect($dsn, "KLOVUD", "wrong"), false);
check("odbc: odbc_error names the refusal", odbc_error(), "08001");
check("odbc: odbc_errormsg gives the message",
      str_contains(odbc_errormsg(), "Invalid password."), true);
$c = odbc_connect($dsn, "KLOVUD", "master");
check("odbc: odbc_connect", is_resource($c) || is_object($c), true);

$r = odbc_exec($c, $three);
$rows = [];
while (odbc_fetch_row($r)) $rows[] = [odbc_result($r, 1), odbc_result($r, "Phone_1")];
check("odbc: odbc_exec and odbc_result by number and by name, NULL as null", $rows,
      [["Company 010", null], ["Company 011", "040 555 0011"], ["Company 012", "040 555 0012"]]);
check("odbc: odbc_field_name gives the dictionary's spelling", odbc_field_name($r, 2), "Phone_1");

$p = odbc_prepare($c, "SELECT Phone_1 FROM Company WHERE Company_Name = ?");
check("odbc: odbc_execute with a parameter", odbc_execute($p, ["Company 011"]), true);
check("odbc: its row", odbc_fetch_row($p) ? odbc_result($p, 1) : null, "040 555 0011");
$p = odbc_prepare($c, "INSERT INTO Company (Company_Name, Phone_1) VALUES (?, ?)");
check("odbc: an INSERT with parameters", odbc_execute($p, ["Php Odbc Ltd", "040 555 8001"]), true);
check("odbc: odbc_num_rows of the INSERT", odbc_num_rows($p), 1);
$r = odbc_exec($c, "SELECT Phone_1 FROM Company WHERE Company_Name = 'Php Odbc Ltd'");
check("odbc: the row read back", odbc_fetch_row($r) ? odbc_result($r, 1) : null, "040 555 8001");

$tables = [];
$r = odbc_tables($c);
while ($row = odbc_fetch_array($r)) $tables[$row["TABLE_NAME"]] = $row["TABLE_TYPE"];
check("odbc: odbc_tables lists COMPANY", $tables["COMPANY"] ?? null, "TABLE");
$columns = [];
$r = odbc_columns($c, null, null, "COMPANY", "%");
while ($row = odbc_fetch_array($r)) $columns[$row["COLUMN_NAME"]] = $row["TYPE_NAME"];
check("odbc: odbc_columns in the dictionary's spelling", $columns["Company_Name"] ?? null,
      "VARCHAR");

check("odbc: a bad query fails", odbc_exec($c, "SELECT Nope FROM Company"), false);
check("odbc: odbc_error gives its state", odbc_error($c) !== "", true);
check("odbc: odbc_errormsg names the column", str_contains(odbc_errormsg($c), "Nope"), true);
check("odbc: autocommit off is refused", odbc_autocommit($c, false), false);
check("odbc: as not capable", odbc_error($c), "S1C00");
odbc_close($c);
$other = array_filter($warnings, fn($w) => !str_contains($w, "SQL_DESC_OCTET_LENGTH") &&
                      !str_contains($w, "Invalid password.") && !str_contains($w, "Nope") &&
                      !str_contains($w, "autocommit"));
check("odbc: the warnings are PHP's fallback for SQL_DESC_OCTET_LENGTH and the errors",
      array_values($other), []);
restore_error_handler();

// ---- PDO_ODBC ----
$db = pdo($dsn);
$rows = $db->query($three)->fetchAll(PDO::FETCH_ASSOC);
check("PDO: a query", $rows, [["Company_Name" => "Company 010", "Phone_1" => null],
                              ["Company_Name" => "Company 011", "Phone_1" => "040 555 0011"],
                              ["Company_Name" => "Company 012", "Phone_1" => "040 555 0012"]]);
$s = $db->prepare("SELECT Company_Name FROM Company WHERE Company_Name = 'Company 011'");
$s->execute();
check("PDO: a prepared SELECT without parameters", $s->fetchAll(PDO::FETCH_COLUMN),
      ["Company 011"]);
check("PDO: exec of an INSERT counts its row",
      $db->exec("INSERT INTO Company (Company_Name, Phone_1) VALUES ('Php Pdo Ltd', '1')"), 1);
$s = $db->prepare("INSERT INTO Company (Company_Name, Phone_1) VALUES (?, ?)");
$s->execute(["Php Pdo Two", "040 555 8002"]);
check("PDO: a prepared INSERT with parameters, rowCount", $s->rowCount(), 1);
check("PDO: the rows read back",
      $db->query("SELECT Phone_1 FROM Company WHERE Company_Name LIKE 'Php Pdo%' " .
                 "ORDER BY Company_Name")->fetchAll(PDO::FETCH_COLUMN),
      ["1", "040 555 8002"]);
check("PDO: a bad query throws with the driver's state",
      pdoState(fn() => $db->query("SELECT Nope FROM Company")), "HY000");
check("PDO: beginTransaction is refused (no autocommit off)",
      pdoState(fn() => $db->beginTransaction()), "HYC00");
check("PDO: without the cursor library there is no SQLFetchScroll",
      pdoState(fn() => pdo($dsn, [PDO::ODBC_ATTR_USE_CURSOR_LIBRARY => PDO::ODBC_SQL_USE_DRIVER])
                           ->query($three)->fetch()), "IM001");
exec(escapeshellarg(PHP_BINARY) . " " . escapeshellarg(__FILE__) . " " . escapeshellarg($dsn) .
     " child 2>/dev/null", $out, $status);
check("PDO: a prepared SELECT with a parameter dies in the cursor library",
      [$out === ["fetched Company 011"], $status === 0], [false, false]);

echo "$passed passed, $failed failed\n";
exit($failed ? 1 : 0);
