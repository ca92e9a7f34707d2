// Where the sites of sequences read from genome windows lie on the genome, and the sites table
// that gives it. Pure functions, no state.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "input/genome_windows.hpp"
#include "report/motif_sites.hpp"

namespace octamotif {

struct GenomeSite {
    std::string chrom;
    int64_t first = 0;  // 1-based position of the site's first nucleotide on the genome's forward strand
    int64_t last = 0;   // 1-based, inclusive
    char strand = '+';  // the genome strand the site is read on
};

// The place of a site of the sequence read from window (reverse-complemented when its strand is '-').
GenomeSite genome_site(const GenomeWindow& window, const MotifSite& site);

// sites.tsv with the columns of write_sites_tsv (the discriminative search's figures too), then
// chrom, chrom_start, chrom_end (1-based, inclusive) and chrom_strand of each site. windows holds
// the window of each sequence.
void write_genome_sites_tsv(std::ostream& out, const std::vector<ReportedMotif>& motifs,
                            const std::vector<std::string>& names, const std::vector<std::string>& sequences,
                            const std::vector<GenomeWindow>& windows);

}  // namespace octamotif
