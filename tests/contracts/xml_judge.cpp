/*
 * Writes each document to its own numbered file in one temporary folder shared by the whole test
 * process, then runs xmllint and Python's ElementTree on that file as child commands. It returns
 * the output of whichever parser exits non-zero, each prefixed by its name, so an empty report
 * means both accepted it.
 */
#include "contracts/xml_judge.h"

#include <fstream>
#include <string>

#include "fixtures/judges/judge_runner.h"
#include "fixtures/temp_folder/temp_folder.h"

namespace zr24_contracts_test {
namespace {

// One folder per test process, removed when the process ends.
const zr24_test::TempFolder& folder() {
  static const zr24_test::TempFolder instance("zr24-contracts");
  return instance;
}

}  // namespace

std::string judgeWellFormed(const std::string& document) {
  // Each call takes the next number, giving doc1.xml, doc2.xml and so on, so an earlier document's
  // file is never reused for a later one.
  static int counter = 0;
  const std::string file = (folder() / ("doc" + std::to_string(++counter) + ".xml")).string();
  {
    std::ofstream out(file, std::ios::binary);
    out << document;
    if (!out) return "cannot write " + file;
  }
  std::string report;
  std::string output;
  if (zr24_test::runJudge("xmllint --noout '" + file + "'", &output) != 0) {
    report += "xmllint: " + output;
  }
  const std::string python =
      zr24_test::python3() +
      " -c 'import sys, xml.etree.ElementTree as ET; ET.parse(sys.argv[1])' '" + file + "'";
  if (zr24_test::runJudge(python, &output) != 0) report += "python3: " + output;
  return report;
}

}  // namespace zr24_contracts_test
