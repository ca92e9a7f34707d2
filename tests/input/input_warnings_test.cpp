// Input warnings of the options mode: the FASTA texts that give each warning, one line per
// kind naming the file and the number of records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/fasta_reader.hpp"
#include "input/input_warnings.hpp"
#include "support/scratch.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

TEST(InputWarnings, OneLinePerKindWithTheFileAndTheRecordCount) {
    struct Case {
        const char* name;
        std::string fasta;
        std::vector<std::string> warnings;  // the start of each line after "Warning: set.fa: "
    };
    const std::string long_a = "ACGTACGTAC", long_b = "TTGACCATGG";
    const std::vector<Case> cases = {
        {"clean", ">a\n" + long_a + "\n>b\n" + long_b + "\n", {}},
        {"duplicate names",
         ">a x\n" + long_a + "\n>b\n" + long_b + "\n>a y\n" + long_b + "\n>a\n" + long_a + "\n",
         {"3 records share a name with another record (first: 'a'); sites.tsv tells them apart by the sequence "
          "number"}},
        {"empty records", ">a\n>b\n" + long_b + "\n>c\n", {"2 records without a sequence"}},
        {"short records",
         ">a\nACGTACG\n>b\n" + long_b + "\n>c\nAC\n",
         {"2 records shorter than 8 nt, left out of the counts"}},
        {"one of each, in a fixed order",
         ">a\nACG\n>a\n" + long_a + "\n>e\n",
         {"2 records share a name", "1 record without a sequence", "1 record shorter than 8 nt"}},
        {"unnamed records are numbered by the sites table", ">\n" + long_a + "\n>\n" + long_b + "\n", {}},
    };
    // The classic reading and the options mode's (every IUPAC letter) count empty records alike.
    for (const FastaReading reading : {FastaReading{}, FastaReading{{true, false}}})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reading.letters.iupac ? " (IUPAC reading)" : ""));
            ScratchDir dir;
            dir.write("set.fa", c.fasta);
            size_t empty = 0;
            const std::vector<FastaRecord> records = read_fasta_records(dir.file("set.fa"), reading, nullptr, &empty);
            const std::vector<std::string> lines = input_warnings("set.fa", records, empty);
            ASSERT_EQ(lines.size(), c.warnings.size());
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].rfind("Warning: set.fa: " + c.warnings[i], 0), 0u) << lines[i];
                EXPECT_EQ(lines[i].find('\n'), std::string::npos);
            }
        }
}
