// Random grids through every exchange path: saved, then loaded back by a
// grid with the default settings (or read by a real HTML or XML parser), and
// compared with what they were. The texts are made of what needs care in
// files: separators, quote marks, every kind of line break, TAB, blanks at
// either end, bytes of the code page above 0x7F, a lone Ctrl-Z, the bytes the
// own format codes, and empty cells. A failing case names the seed and the
// smallest grid that still fails.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <random>
#include <sstream>

#include "platform/core/codepage.h"
#include "platform/core/streams.h"
#include "platform/core/stringlist.h"
#include "tests/grid/exchangetest.h"

namespace {

using gridtest::Fixture;
using gridtest::ReadBytes;
using gridtest::TempDir;

constexpr uint32_t kSeed = 20240611;
constexpr int kGrids = 300;

// A grid as the tests think of it: texts by row and real column, and the
// real column that is hidden (-1: none).
struct Model {
  std::vector<std::vector<AnsiString>> cells;
  int hidden = -1;
  int Rows() const { return static_cast<int>(cells.size()); }
  int Cols() const { return cells.empty() ? 0 : static_cast<int>(cells[0].size()); }
  // The real columns the grid shows, in order.
  std::vector<int> Shown() const {
    std::vector<int> out;
    for (int c = 0; c < Cols(); ++c)
      if (c != hidden) out.push_back(c);
    return out;
  }
};

const std::vector<AnsiString> kPieces = {
    "a",  "z",    "7",    ",",    ";",    "#",    "|",  "\"",   "\r",    "\n",           "\r\n", "\t", " ",
    "  ", "\x80", "\xe9", "\xff", "\x81", "\x1a", "\b", "\x1b", "\x1bt", "\xEF\xBB\xBF", "<",    ">",  "&"};

Model RandomModel(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  Model m;
  const int cols = 1 + pick(6), rows = 1 + pick(6);
  m.cells.assign(static_cast<size_t>(rows), std::vector<AnsiString>(static_cast<size_t>(cols)));
  for (auto& row : m.cells)
    for (AnsiString& text : row) {
      if (pick(5) == 0) continue;
      for (int n = 1 + pick(5); n > 0; --n) text += kPieces[static_cast<size_t>(pick(int(kPieces.size())))];
    }
  if (cols >= 2 && pick(3) == 0) m.hidden = pick(cols);
  return m;
}

std::vector<Model> Models() {
  std::mt19937 rng(kSeed);
  std::vector<Model> out;
  for (int i = 0; i < kGrids; ++i) out.push_back(RandomModel(rng));
  return out;
}

// A text with every byte that is not plain printable ASCII written as \xNN.
std::string Show(const AnsiString& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string Describe(const Model& m) {
  std::ostringstream out;
  out << m.Cols() << " columns, " << m.Rows() << " rows";
  if (m.hidden >= 0) out << ", column " << m.hidden << " hidden";
  for (const auto& row : m.cells) {
    out << "\n ";
    for (const AnsiString& t : row) out << " " << Show(t);
  }
  return out.str();
}

void Fill(TRirIrovevEdod* g, const Model& m) {
  g->SetColCount(m.Cols());
  g->SetRowCount(m.Rows());
  for (int r = 0; r < m.Rows(); ++r)
    for (int c = 0; c < m.Cols(); ++c) g->SetCells(c, r, m.cells[size_t(r)][size_t(c)]);
  if (m.hidden >= 0) g->HideColumn(m.hidden);
}

// Grids made smaller in every way by one step: a row or a column less, the
// column shown, a text emptied or one byte shorter.
std::vector<Model> Smaller(const Model& m) {
  std::vector<Model> out;
  for (int r = 0; m.Rows() > 1 && r < m.Rows(); ++r) {
    Model s = m;
    s.cells.erase(s.cells.begin() + r);
    out.push_back(s);
  }
  for (int c = 0; m.Cols() > 1 && c < m.Cols(); ++c) {
    Model s = m;
    for (auto& row : s.cells) row.erase(row.begin() + c);
    s.hidden = m.hidden == c || s.Cols() < 2 ? -1 : m.hidden > c ? m.hidden - 1 : m.hidden;
    out.push_back(s);
  }
  if (m.hidden >= 0) {
    Model s = m;
    s.hidden = -1;
    out.push_back(s);
  }
  for (size_t r = 0; r < m.cells.size(); ++r)
    for (size_t c = 0; c < m.cells[r].size(); ++c) {
      const AnsiString& t = m.cells[r][c];
      if (t.empty()) continue;
      Model s = m;
      s.cells[r][c].clear();
      out.push_back(s);
      for (size_t i = 0; t.size() > 1 && i < t.size(); ++i) {
        Model d = m;
        d.cells[r][c].erase(i, 1);
        out.push_back(d);
      }
    }
  return out;
}

// Why the model fails, or nothing when it passes.
using Check = std::function<std::optional<std::string>(const Model&)>;

// Runs the check over every model (or takes the verdict on model i from
// `verdict`, when given); at the first failure, reports the seed, the grid's
// number and the smallest grid that still fails.
void ExpectAll(const std::vector<Model>& models, const Check& check,
               const std::function<std::optional<std::string>(size_t)>& verdict = nullptr) {
  for (size_t i = 0; i < models.size(); ++i) {
    std::optional<std::string> why = verdict ? verdict(i) : check(models[i]);
    if (!why) continue;
    Model m = models[i];
    for (bool smaller = true; smaller;) {
      smaller = false;
      for (const Model& s : Smaller(m)) {
        if (auto w = check(s)) {
          m = s;
          why = w;
          smaller = true;
          break;
        }
      }
    }
    ADD_FAILURE() << "seed " << kSeed << ", grid " << i << " of " << models.size() << " fails: " << *why
                  << "\nsmallest failing grid: " << Describe(m);
    return;
  }
}

// What a loaded grid holds against what it should: `cols` by `rows` cells,
// cell (c, r) expected to be want(c, r). The grid may hold more columns than
// the file described (a CSV file does not tell them), which must be empty.
std::optional<std::string> Compare(TRirIrovevEdod* g, int cols, int rows,
                                   const std::function<AnsiString(int, int)>& want, bool exactCols) {
  if (g->RowCount() != rows) return "rows " + std::to_string(g->RowCount()) + ", not " + std::to_string(rows);
  if (exactCols ? g->ColCount() != cols : g->ColCount() < 1)
    return "columns " + std::to_string(g->ColCount()) + ", not " + std::to_string(cols);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < std::max(cols, g->ColCount()); ++c) {
      const AnsiString expected = c < cols ? want(c, r) : AnsiString();
      const AnsiString got = c < g->ColCount() ? g->Cells(c, r) : AnsiString();
      if (got != expected)
        return "cell " + std::to_string(c) + "," + std::to_string(r) + " is " + Show(got) + ", not " +
               Show(expected);
    }
  return std::nullopt;
}

// The text before the first CR: what a grid without Multilinecells keeps of
// a multi-line text it reads from its own format.
AnsiString FirstLine(const AnsiString& s) {
  return s.substr(0, s.find('\r'));
}

// Every line break (CR LF, or a CR or an LF alone) as the grid's CR LF.
AnsiString CrLfBreaks(const AnsiString& s) {
  AnsiString out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      out += "\r\n";
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// ---- the own format

// A round trip through the own format: saved by one grid, loaded by another
// (both with the same Multilinecells), then compared with the model. The file
// holds the grid as shown, or with SaveHiddenCells every column; the one
// exception: without Multilinecells a text comes back as its first line (the
// grid keeps one line of what it reads).
std::optional<std::string> OwnFormat(const Model& m, bool multi, bool all,
                                     const std::function<void(TRirIrovevEdod*)>& save,
                                     const std::function<void(TRirIrovevEdod*)>& load) {
  std::vector<int> cols = all ? std::vector<int>() : m.Shown();
  for (int c = 0; all && c < m.Cols(); ++c) cols.push_back(c);
  {
    Fixture f(1, 1, 0, 0);
    f.grid->SetMultilinecells(multi);
    f.grid->SetSaveHiddenCells(all);
    Fill(f.grid, m);
    save(f.grid);
  }
  Fixture g(1, 1, 0, 0);
  g.grid->SetMultilinecells(multi);
  load(g.grid);
  return Compare(
      g.grid, int(cols.size()), m.Rows(),
      [&](int c, int r) {
        const AnsiString& t = m.cells[size_t(r)][size_t(cols[size_t(c)])];
        return multi ? t : FirstLine(t);
      },
      true);
}

TEST(GridRoundTrip, OwnFile) {
  TempDir dir;
  const AnsiString name = dir.File("g.txt");
  const std::vector<Model> models = Models();
  for (bool multi : {true, false})
    for (bool all : {false, true}) {
      SCOPED_TRACE(std::string("Multilinecells ") + (multi ? "on" : "off") + ", SaveHiddenCells " +
                   (all ? "on" : "off"));
      ExpectAll(models, [&](const Model& m) {
        return OwnFormat(
            m, multi, all, [&](TRirIrovevEdod* g) { g->SaveToFile(name); },
            [&](TRirIrovevEdod* g) { g->LoadFromFile(name); });
      });
    }
}

// The stream form holds the shown columns only.
TEST(GridRoundTrip, OwnStream) {
  const std::vector<Model> models = Models();
  for (bool multi : {true, false}) {
    SCOPED_TRACE(std::string("Multilinecells ") + (multi ? "on" : "off"));
    ExpectAll(models, [&](const Model& m) {
      TMemoryStream s;
      return OwnFormat(
          m, multi, false, [&](TRirIrovevEdod* g) { g->SaveToStream(&s); },
          [&](TRirIrovevEdod* g) {
            s.SetPosition(0);
            g->LoadFromStream(&s);
          });
    });
  }
}

// ---- CSV

// Written with each separator, read with it and with the separator told from
// the file. The one exception: a line break comes back as CR LF, whether it
// was CR LF, a CR or an LF alone (a quoted field holds LF line breaks).
TEST(GridRoundTrip, CSV) {
  TempDir dir;
  const AnsiString name = dir.File("g.csv");
  const std::vector<Model> models = Models();
  for (char sep : {'\0', ';', '#', '\t', '|'})
    for (bool multi : {false, true}) {
      SCOPED_TRACE("separator " + Show(AnsiString(1, sep)) + ", Multilinecells " + (multi ? "on" : "off"));
      ExpectAll(models, [&](const Model& m) -> std::optional<std::string> {
        {
          Fixture f(1, 1, 0, 0);
          f.grid->SetMultilinecells(multi);
          f.grid->SetCSVSeparator(sep);
          Fill(f.grid, m);
          f.grid->SaveToCSV(name);
        }
        const std::vector<int> cols = m.Shown();
        for (bool detect : {true, false}) {
          Fixture g(1, 1, 0, 0);
          if (!detect) g.grid->SetCSVSeparator(sep ? sep : ',');
          g.grid->LoadFromCSV(name);
          auto why = Compare(
              g.grid, int(cols.size()), m.Rows(),
              [&](int c, int r) { return CrLfBreaks(m.cells[size_t(r)][size_t(cols[size_t(c)])]); }, false);
          if (why) return (detect ? "separator told from the file: " : "separator given: ") + *why;
        }
        return std::nullopt;
      });
    }
}

// ---- HTML and XML, read by the system's Python

// The tables of the files as the parser reads them, by file, row and cell,
// each cell in UTF-8; the second member names a file that did not parse.
struct Parsed {
  std::vector<std::vector<std::vector<std::string>>> tables;
  std::string error;
};

const char* kParseScript = R"PY(
import sys, html.parser, xml.etree.ElementTree as ET
class Table(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell = [], None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': self.rows.append([])
        elif tag == 'td': self.cell = []
        elif tag == 'br' and self.cell is not None: self.cell.append('\r')
    def handle_endtag(self, tag):
        if tag == 'td': self.rows[-1].append(''.join(self.cell)); self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell.append(data)
out = sys.stdout
for name in sys.argv[2:]:
    try:
        if sys.argv[1] == 'html':
            p = Table()
            with open(name, 'rb') as f: p.feed(f.read().decode('ascii'))
            p.close()
            rows = p.rows
        else:
            rows = [[field.text or '' for field in record] for record in ET.parse(name).getroot()]
    except Exception as e:
        out.write('E %s: %s\n' % (name, e)); continue
    out.write('F\n')
    for row in rows:
        out.write('R\n')
        for cell in row: out.write('C %s\n' % cell.encode('utf-8').hex())
)PY";

Parsed Parse(const char* kind, const std::vector<AnsiString>& files) {
  Parsed result;
  int out[2];
  if (pipe(out) != 0) return {{}, "no pipe"};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<std::string> args = {"/usr/bin/python3", "-c", kParseScript, kind};
    for (const AnsiString& f : files) args.push_back(f);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {{}, "the parser did not run"};
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line[0] == 'E') {
      result.error = line.substr(2);
      result.tables.emplace_back();
    } else if (line[0] == 'F') {
      result.tables.emplace_back();
    } else if (line[0] == 'R') {
      result.tables.back().emplace_back();
    } else {
      std::string cell;
      for (size_t i = 2; i + 1 < line.size(); i += 2)
        cell += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
      result.tables.back().back().push_back(cell);
    }
  }
  return result;
}

// Whether a parsed table holds the shown cells of the model, each through
// `expected` (cell text in the code page to UTF-8 as the reader gives it).
std::optional<std::string> CompareTable(
    const std::vector<std::vector<std::string>>& table, const Model& m,
    const std::function<std::string(const AnsiString&)>& expected,
    const std::function<bool(const std::string&, const std::string&)>& same) {
  const std::vector<int> cols = m.Shown();
  if (int(table.size()) != m.Rows()) return "rows " + std::to_string(table.size());
  for (int r = 0; r < m.Rows(); ++r) {
    const auto& row = table[size_t(r)];
    if (row.size() != cols.size())
      return "row " + std::to_string(r) + " has " + std::to_string(row.size()) + " cells";
    for (size_t c = 0; c < cols.size(); ++c) {
      const std::string want = expected(m.cells[size_t(r)][size_t(cols[c])]);
      if (!same(row[c], want))
        return "cell " + std::to_string(c) + "," + std::to_string(r) + " reads " + Show(row[c]) + ", not " +
               Show(want);
    }
  }
  return std::nullopt;
}

// Exports every model, parses them all in one run, and checks each; the
// smallest failing grid is found with one run per candidate.
void ExpectExports(const char* kind, const std::function<void(TRirIrovevEdod*, const AnsiString&)>& save,
                   const std::function<std::string(const AnsiString&)>& expected,
                   const std::function<bool(const std::string&, const std::string&)>& same) {
  TempDir dir;
  const std::vector<Model> models = Models();
  auto exportModel = [&](const Model& m, const AnsiString& name) {
    Fixture f(1, 1, 0, 0);
    Fill(f.grid, m);
    save(f.grid, name);
  };
  std::vector<AnsiString> files;
  for (size_t i = 0; i < models.size(); ++i) {
    files.push_back(dir.File(("g" + std::to_string(i)).c_str()));
    exportModel(models[i], files.back());
  }
  const Parsed all = Parse(kind, files);
  ASSERT_EQ(all.tables.size(), models.size()) << all.error;
  auto verdict = [&](size_t i) -> std::optional<std::string> {
    if (!all.error.empty() && all.tables[i].empty()) return "does not parse: " + all.error;
    return CompareTable(all.tables[i], models[i], expected, same);
  };
  ExpectAll(
      models,
      [&](const Model& m) -> std::optional<std::string> {
        const AnsiString one = dir.File("one");
        exportModel(m, one);
        const Parsed p = Parse(kind, {one});
        if (!p.error.empty() || p.tables.size() != 1) return "does not parse: " + p.error;
        return CompareTable(p.tables[0], m, expected, same);
      },
      verdict);
}

// Every shown cell reads back as its text; the one exception: an empty cell
// is written as a line break, so it reads as one, as a cell of one CR does.
TEST(GridRoundTrip, HTMLExportReadsBackThroughAnHTMLParser) {
  ExpectExports(
      "html", [](TRirIrovevEdod* g, const AnsiString& name) { g->SaveToHTML(name); },
      [](const AnsiString& t) { return AnsiToUtf8(t); },
      [](const std::string& got, const std::string& want) {
        return got == want || (got == "\r" && want.empty());
      });
}

// Every shown cell reads back as its text; the one exception: control
// characters other than TAB, LF and CR have no form in XML and are left out.
TEST(GridRoundTrip, XMLExportReadsBackThroughAnXMLParser) {
  ExpectExports(
      "xml", [](TRirIrovevEdod* g, const AnsiString& name) { g->SaveToXML(name, "grid", "row", nullptr); },
      [](const AnsiString& t) {
        AnsiString kept;
        for (char c : t)
          if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') kept += c;
        return AnsiToUtf8(kept);
      },
      [](const std::string& got, const std::string& want) { return got == want; });
}

}  // namespace
