#!/usr/bin/perl
# Perl DBI with DBD::ODBC as a Perl application uses it, through the unixODBC Driver Manager,
# over a data directory made by plrdata and filled by e2e_load_rows: connect by data source
# name and by connection string, the catalog calls table_info, column_info and type_info_all,
# selectall_arrayref, prepare and execute with placeholders, do of an UPDATE and an INSERT,
# long values, and errstr and state of a bad statement. What the driver refuses (switching
# AutoCommit off, primary keys, which the product's storage layer does not give, a placeholder
# typed as a number against a text column) is checked to be refused as it should be. Names
# from the catalog are compared without case.
#   perl_dbi.pl DRIVER PLRDATA LOAD_ROWS
# Exits 77 (skipped) when DBD::ODBC is not installed.
use strict;
use warnings;

BEGIN {
    unless (eval { require DBI; require DBD::ODBC; 1 }) {
        print "DBD::ODBC is not installed: skipped\n";
        exit 77;
    }
}
use File::Temp qw(tempdir);

my ($driver, $plrdata, $load_rows) = @ARGV;
die "usage: perl_dbi.pl DRIVER PLRDATA LOAD_ROWS\n" unless $load_rows;

my ($passed, $failed) = (0, 0);

# One check, printed and counted: what was got must equal what was expected.
sub check {
    my ($what, $got, $expected) = @_;
    $expected = 1 if @_ < 3;
    my $ok = (defined $got ? $got : "undef") eq (defined $expected ? $expected : "undef");
    print(($ok ? "ok   " : "FAIL ") . $what
          . ($ok ? "" : ": '" . ($got // "undef") . "' ne '" . ($expected // "undef") . "'")
          . "\n");
    $ok ? $passed++ : $failed++;
}

# The setting: a temporary folder with its own odbcinst.ini and odbc.ini, and the Driver
# Manager and the product's settings pointed at it.
my $root = $ENV{PLR_TEST_TMP} || "/tmp";
mkdir $root unless -d $root;
my $tmp = tempdir("plrperlXXXXXX", DIR => $root, CLEANUP => 1);
my $data = "$tmp/data";
system("'$plrdata' create '$data' >/dev/null") == 0 or die "plrdata create failed\n";
system("$load_rows '$data' >/dev/null") == 0 or die "e2e_load_rows failed\n";
open(my $ini, ">", "$tmp/odbcinst.ini") or die;
print $ini "[Pelorinth]\nDriver=$driver\n";
close $ini;
open($ini, ">", "$tmp/odbc.ini") or die;
print $ini "[PlrPerl]\nDriver=Pelorinth\nDataDirectory=$data/\n";
print $ini "[PlrPerlDates]\nDriver=Pelorinth\nDataDirectory=$data/\nTrueDate=TRUE\n";
close $ini;
@ENV{qw(ODBCSYSINI ODBCINI PELORINTH_INI XDG_CONFIG_HOME)} =
    ($tmp, "$tmp/odbc.ini", "$tmp/PELWIN.INI", "$tmp/config");

my %quiet = (RaiseError => 0, PrintError => 0, AutoCommit => 1);

# Connecting: by data source name with user and password, by a connection string, and a wrong
# password refused with the storage layer's message.
my $dbh = DBI->connect("dbi:ODBC:PlrPerl", "KLOVUD", "master", {%quiet, LongReadLen => 65536});
check("connect by data source name", defined $dbh);
die "cannot go on without a connection: $DBI::errstr\n" unless $dbh;
my $other = DBI->connect("dbi:ODBC:DSN=PlrPerl;UID=VERA;PWD=vera", undef, undef, \%quiet);
check("connect by connection string", defined $other);
check("connection string user", $other && $other->get_info(47), "VERA");    # SQL_USER_NAME
$other->disconnect if $other;
my $bad = DBI->connect("dbi:ODBC:PlrPerl", "KLOVUD", "wrong", \%quiet);
check("wrong password refused", defined $bad, "");
check("wrong password state", $DBI::state, "08001");
check("wrong password message", scalar($DBI::errstr =~ /Invalid password\./), 1);
check("ping", $dbh->ping ? 1 : 0, 1);

# table_info: every product table, each of type TABLE.
my $tables = $dbh->table_info(undef, undef, "%", "TABLE")->fetchall_arrayref({});
my %table = map { uc($_->{TABLE_NAME}) => $_->{TABLE_TYPE} } @$tables;
check("table_info has $_", $table{$_}, "TABLE") for qw(COMPANY PEOPLE NOTES OPPORTUNITY);
check("table_info only tables", scalar(grep { $_ ne "TABLE" } values %table), 0);
my $one = $dbh->table_info(undef, undef, "COMPANY", undef)->fetchall_arrayref({});
check("table_info of one table", scalar(@$one), 1);

# column_info: the columns of a table with their types, in order.
my $columns = $dbh->column_info(undef, undef, "COMPANY", "%")->fetchall_arrayref({});
my %column = map { $_->{COLUMN_NAME} => $_ } @$columns;
check("column_info first column", $columns->[0]{COLUMN_NAME}, "Data_Machine_Id");
check("column_info Company_Name type", $column{Company_Name}{TYPE_NAME}, "VARCHAR");
check("column_info Company_Name data type", $column{Company_Name}{DATA_TYPE}, DBI::SQL_VARCHAR());
check("column_info Private type", $column{Private}{TYPE_NAME}, "SMALLINT");
my $text = $dbh->column_info(undef, undef, "NOTES", "TEXT")->fetchall_arrayref({});
check("column_info of one column", scalar(@$text), 1);
check("column_info long text type", $text->[0]{DATA_TYPE}, DBI::SQL_LONGVARCHAR());

# type_info_all: a header of field indexes, then one row per type.
my $info = $dbh->type_info_all;
my $head = $info->[0];
check("type_info_all header has $_", defined $head->{$_} ? 1 : 0, 1)
    for qw(TYPE_NAME DATA_TYPE NULLABLE SEARCHABLE);
my %type = map { $_->[$head->{TYPE_NAME}] => $_->[$head->{DATA_TYPE}] } @{$info}[1 .. $#$info];
check("type_info_all $_->[0]", $type{$_->[0]}, $_->[1])
    for ["VARCHAR", DBI::SQL_VARCHAR()], ["INTEGER", DBI::SQL_INTEGER()],
        ["SMALLINT", DBI::SQL_SMALLINT()], ["LONGCHAR", DBI::SQL_LONGVARCHAR()];
my @varchar = $dbh->type_info(DBI::SQL_VARCHAR());
check("type_info of one type", @varchar && $varchar[0]{TYPE_NAME}, "VARCHAR");

# selectall_arrayref: rows as arrays (NULL as undef) and as hashes.
my $rows = $dbh->selectall_arrayref(
    "SELECT Company_Name, Phone_1 FROM Company "
    . "WHERE Company_Name BETWEEN 'Company 010' AND 'Company 012'");
check("selectall_arrayref rows", $rows && scalar(@$rows), 3);
check("selectall_arrayref NULL is undef", $rows && defined $rows->[0][1] ? 1 : 0, 0);
check("selectall_arrayref value", $rows && $rows->[1][1], "040 555 0011");
my $hashes = $dbh->selectall_arrayref("SELECT Company_Name, Phone_1 FROM Company "
                                      . "WHERE Company_Name = 'Company 011'", {Slice => {}});
check("selectall_arrayref slices by column name", $hashes && $hashes->[0]{Phone_1}, "040 555 0011");

# prepare and execute with placeholders, executed again with other values.
my $sth = $dbh->prepare("SELECT Company_Name, Phone_1 FROM Company WHERE Company_Name = ?");
check("prepare with a placeholder", defined $sth);
check("execute", $sth->execute("Company 021") ? 1 : 0, 1);
check("fetched", join("|", @{$sth->fetchrow_arrayref || []}), "Company 021|040 555 0021");
$sth->execute("Company 022");
check("executed again", join("|", @{$sth->fetchrow_arrayref || []}), "Company 022|040 555 0022");
check("NUM_OF_FIELDS", $sth->{NUM_OF_FIELDS}, 2);
check("NAME", join(",", @{$sth->{NAME}}), "Company_Name,Phone_1");
$sth->finish;
my $private = $dbh->selectall_arrayref(
    "SELECT Company_Name FROM Company WHERE Company_Name LIKE ? AND Private = ?", undef,
    "Anna P%", 1);
check("text and number placeholders", $private && scalar(@$private), 20);

# Long values: a 400-character note read whole; a 5,000-character one written and read back.
my $note = $dbh->selectrow_array(
    "SELECT n.Text FROM Notes n, Company c WHERE n.Client_Id = c.Client_Id "
    . "AND c.Company_Name = ?", undef, "Company 040");
check("long value read", length($note // ""), 400);
my $cid = $dbh->selectrow_array("SELECT Client_Id FROM Company WHERE Company_Name = 'Company 007'");
my $long = join("", map { chr(65 + $_ % 26) } 0 .. 4999);
check("long value written by placeholder",
      $dbh->do("INSERT INTO Notes (Client_Id, Date, Time, Text) "
               . "VALUES (?, '2024/07/01', '11:30:00:00', ?)", undef, $cid, $long), 1);
my $back = $dbh->selectrow_array("SELECT Text FROM Notes WHERE Client_Id = ? AND Time = ?",
                                 undef, $cid, "11:30:00:00");
check("long value read back", $back // "", $long);

# do: an UPDATE with placeholders counts its rows ("0E0" for none); an INSERT with a NULL.
check("do UPDATE", $dbh->do("UPDATE Company SET Phone_2 = ? WHERE Company_Name = ?", undef,
                            "040 666 0001", "Company 030"), 1);
check("UPDATE written", scalar $dbh->selectrow_array(
          "SELECT Phone_2 FROM Company WHERE Company_Name = 'Company 030'"), "040 666 0001");
check("do UPDATE of no row", $dbh->do("UPDATE Company SET Phone_2 = '1' WHERE Company_Name = ?",
                                      undef, "No Such Company"), "0E0");
check("do UPDATE of a date by placeholder",
      $dbh->do("UPDATE Notes SET Date = ? WHERE Client_Id = ? AND Time = '11:30:00:00'", undef,
               "2024/08/15", $cid), 1);
check("date written", scalar $dbh->selectrow_array(
          "SELECT Date FROM Notes WHERE Client_Id = ? AND Time = '11:30:00:00'", undef, $cid),
      "2024/08/15");
check("do INSERT with a NULL", $dbh->do("INSERT INTO Company (Company_Name, Phone_1) VALUES (?, ?)",
                                        undef, "Perl Harbour Ltd", undef), 1);
my @row = $dbh->selectrow_array("SELECT Owner_Id, Phone_1 FROM Company "
                                . "WHERE Company_Name = 'Perl Harbour Ltd'");
check("INSERT written, owned by the user", $row[0] // "", "KLOVUD");
check("INSERT NULL read back", defined $row[1] ? 1 : 0, 0);

# With TrueDate on, date columns are SQL DATE values: a placeholder bound as SQL_DATE writes
# one, and a date placeholder finds it.
{
    my $dates = DBI->connect("dbi:ODBC:PlrPerlDates", "KLOVUD", "master", \%quiet);
    my $type = $dates->column_info(undef, undef, "NOTES", "DATE")->fetchall_arrayref({});
    check("TrueDate: date column type", $type->[0]{TYPE_NAME}, "DATE");
    my $insert = $dates->prepare("INSERT INTO Notes (Client_Id, Date, Time, Text) "
                                 . "VALUES (?, ?, '12:00:00:00', 'perl dated')");
    $insert->bind_param(1, $cid);
    $insert->bind_param(2, "2025-02-03", {TYPE => DBI::SQL_DATE()});
    check("TrueDate: INSERT of a date placeholder", $insert->execute, 1);
    check("TrueDate: found by a date placeholder", scalar $dates->selectrow_array(
              "SELECT Text FROM Notes WHERE Date = ? AND Client_Id = ?", undef, "2025-02-03",
              $cid), "perl dated");
    check("TrueDate: text of the date", scalar $dbh->selectrow_array(
              "SELECT Date FROM Notes WHERE Text = 'perl dated'"), "2025/02/03");
    $dates->disconnect;
}

# Errors: errstr, err and state of a statement the driver refuses.
$sth = $dbh->prepare("SELECT No_Such_Column FROM Company");
check("bad column refused", defined $sth && $sth->execute ? 1 : 0, 0);
check("bad column state", $dbh->state, "42S22");
check("bad column errstr", scalar($dbh->errstr =~ /Invalid column name: 'No_Such_Column'\./), 1);
check("bad column err", $dbh->err ? 1 : 0, 1);
$sth = $dbh->prepare("SELEKT * FROM Company");
check("syntax error refused", defined $sth && $sth->execute ? 1 : 0, 0);
check("syntax error has a message", length($dbh->errstr // "") > 0 ? 1 : 0, 1);
check("bad INSERT refused",
      defined $dbh->do("INSERT INTO Company (Phone_1) VALUES ('1')") ? 1 : 0, 0);
check("bad INSERT has a message", length($dbh->errstr // "") > 0 ? 1 : 0, 1);
{
    my $raising = DBI->connect("dbi:ODBC:PlrPerl", "KLOVUD", "master",
                               {%quiet, RaiseError => 1});
    my $caught = eval { $raising->do("SELECT No_Such_Column FROM Company"); 0 } // 1;
    check("RaiseError dies with the message",
          $caught && scalar($@ =~ /Invalid column name: 'No_Such_Column'/), 1);
    $raising->disconnect;
}

# Refusals. The product's database offers no transactions through the driver: AutoCommit
# cannot be switched off.
# DBI dies with its own message, whatever RaiseError says; the driver's is in errstr.
my $died = eval { $dbh->{AutoCommit} = 0; 1 } ? "" : $@;
check("AutoCommit off dies", scalar($died =~ /has not implemented the AutoCommit attribute/), 1);
check("AutoCommit off refused", $dbh->state, "HYC00");
check("AutoCommit off message", scalar(($dbh->errstr // "") =~ /Driver not capable\./), 1);
check("AutoCommit stays on", $dbh->{AutoCommit}, 1);
# The storage layer gives no primary keys: primary_key and primary_key_info fail with the
# Driver Manager's state for a function the driver cannot do.
my @keys = $dbh->primary_key(undef, undef, "COMPANY");
check("primary_key refused", scalar(@keys) . " " . ($dbh->state // ""), "0 HYC00");
check("primary_key message", scalar(($dbh->errstr // "") =~ /Driver not capable\./), 1);
check("primary_key_info refused", defined $dbh->primary_key_info(undef, undef, "COMPANY") ? 1 : 0,
      0);
# Statistics (the table's indexes) are there instead.
my $indexes = $dbh->statistics_info(undef, undef, "COMPANY", 1, 1);
check("statistics_info lists unique index columns",
      $indexes && scalar(grep { defined $_->{COLUMN_NAME} } @{$indexes->fetchall_arrayref({})}) > 0
          ? 1 : 0, 1);
# A placeholder bound as an integer compared with a text column is a type mismatch.
$sth = $dbh->prepare("SELECT Company_Name FROM Company WHERE Client_Id = ?");
$sth->bind_param(1, 5, DBI::SQL_INTEGER());
check("integer placeholder against text refused", $sth->execute ? 1 : 0, 0);
check("integer placeholder state", $sth->state, "22018");
check("integer placeholder message",
      scalar(($sth->errstr // "") =~ /Dynamic parameter #1 type mismatch\./), 1);

$dbh->disconnect;
print "$passed passed, $failed failed\n";
exit($failed ? 1 : 0);
