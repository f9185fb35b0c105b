/*
 * Builds small documents in memory for tests of the document readers, so that each test can state
 * its content in code. A PDF is put together as text in one pass, with the byte offset of each
 * object noted as it is added. Office files take two steps: the XML helpers return the text of a
 * part or a map from part name to text, and make_zip packs such a map into an archive. Text for
 * PDF pages is escaped here, but text for XML goes in as given, so a caller must escape it first.
 */
#pragma once
// Small documents made by the tests: PDFs with a text layer (or none), and Office packages from named parts.
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assistant/documents/assistant_files.hpp"

namespace document_fixtures {

inline assistant_files::Guard open_guard() { return assistant_files::Guard{}; }

// Brackets delimit a PDF string and the backslash is its escape sign, so "a(b" is written as
// "a\(b".
inline std::string pdf_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// A PDF of one page per text (an empty text gives a page without text), with a correct cross-reference table.
// `encrypt` adds a standard security dictionary whose empty user password does not open it.
inline std::string make_pdf(const std::vector<std::string>& pages, const std::string& junk_before = "",
                            bool encrypt = false) {
  // objects[i] becomes object number i + 1, so the push order must match the numbers written
  // inside the objects.
  std::vector<std::string> objects;
  const std::size_t n = pages.size();
  // 1 catalog, 2 pages, 3 font, then page and content pairs.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page i is object 4 + 2i and its content 5 + 2i: two pages take 4 and 6, with their contents in
  // 5 and 7.
  for (std::size_t i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < n; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    // An empty text still gets a stream of length 0, so the page's reference to its content stays
    // valid.
    std::string stream;
    if (!pages[i].empty()) stream = "BT /F1 12 Tf 72 720 Td (" + pdf_escape(pages[i]) + ") Tj ET";
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
  }
  // Pushed last, so its number equals objects.size(), which the trailer relies on. Each run of 64
  // hex digits stands for 32 bytes.
  if (encrypt) {
    objects.push_back("<< /Filter /Standard /V 1 /R 2 /O <" + std::string(64, 'a') + "> /U <" + std::string(64, 'b') +
                      "> /P -4 >>");
  }
  std::string out = junk_before + "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, and counted from the "%PDF" header, so junk in front
    // does not shift the offsets.
    offsets.push_back(out.size() - junk_before.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size() - junk_before.size();
  // One entry more than there are objects, because the table starts with the free entry 0.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto offset : offsets) {
    char line[32];
    // The format requires 20 bytes for each entry: ten digits, five digits, the letter, the spaces
    // and the line end add up to that, so the space before the newline is needed.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
  if (encrypt) {
    out += " /Encrypt " + std::to_string(objects.size()) + " 0 R /ID [<" + std::string(32, 'c') + "> <" +
           std::string(32, 'c') + ">]";
  }
  out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A ZIP archive of the named parts (deflated), read back as bytes; `encrypted` names parts stored encrypted.
inline std::string make_zip(const std::filesystem::path& scratch, const std::map<std::string, std::string>& parts,
                            const std::vector<std::string>& encrypted = {}) {
  int error = 0;
  // Truncating drops what an earlier call left at this path, so the same scratch file can be used
  // again.
  zip_t* archive = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return {};
  for (const auto& [name, content] : parts) {
    // The last argument 0 leaves the buffer with the caller. libzip reads it only when the archive
    // is closed, so content must refer into the map and not to a copy made in the loop.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (std::find(encrypted.begin(), encrypted.end(), name) != encrypted.end()) {
      zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret");
    }
  }
  // Closing is what compresses and writes the parts; reading the file before this would miss them.
  zip_close(archive);
  std::ifstream in(scratch, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::string word_document(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
         body + "</w:body></w:document>";
}

// Paragraph properties must stand before the first run, and the element is left out when there are
// none.
inline std::string paragraph(const std::string& text, const std::string& properties = "") {
  return "<w:p>" + (properties.empty() ? "" : "<w:pPr>" + properties + "</w:pPr>") + "<w:r><w:t>" + text +
         "</w:t></w:r></w:p>";
}

// A workbook whose sheets are given as their sheetData inner XML; names in order.
struct SheetSpec {
  std::string name;
  std::string data;
  std::string state;  // "", "hidden" or "veryHidden"
};

inline std::map<std::string, std::string> workbook_parts(const std::vector<SheetSpec>& sheets,
                                                        const std::string& shared = "",
                                                        const std::string& styles = "", bool date1904 = false,
                                                        bool with_rels = true) {
  std::map<std::string, std::string> parts;
  std::string list, rels;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // One number ties a sheet together: the first has sheetId 1 and rId1, and rId1 points to
    // worksheets/sheet1.xml.
    const std::string n = std::to_string(i + 1);
    list += R"(<sheet name=")" + sheets[i].name + R"(" sheetId=")" + n + R"(" r:id="rId)" + n + "\"" +
            (sheets[i].state.empty() ? "" : R"( state=")" + sheets[i].state + "\"") + "/>";
    rels += R"(<Relationship Id="rId)" + n + R"(" Target="worksheets/sheet)" + n + R"(.xml"/>)";
    parts["xl/worksheets/sheet" + n + ".xml"] = "<worksheet><sheetData>" + sheets[i].data + "</sheetData></worksheet>";
  }
  // The date1904 attribute makes date serials count from 1904 instead of 1900.
  parts["xl/workbook.xml"] = std::string(R"(<workbook xmlns:r="r"><workbookPr)") + (date1904 ? R"( date1904="1")" : "") +
                             "/><sheets>" + list + "</sheets></workbook>";
  // Without this part the sheets keep their r:id values but nothing says which file they mean,
  // while the sheet files are still in the map.
  if (with_rels) parts["xl/_rels/workbook.xml.rels"] = "<Relationships>" + rels + "</Relationships>";
  if (!shared.empty()) parts["xl/sharedStrings.xml"] = "<sst>" + shared + "</sst>";
  if (!styles.empty()) parts["xl/styles.xml"] = "<styleSheet>" + styles + "</styleSheet>";
  return parts;
}

}  // namespace document_fixtures
