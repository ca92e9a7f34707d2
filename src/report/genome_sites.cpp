/*
 * Places motif sites on the genome and adds those places as extra columns to the sites table. The
 * table itself is written by write_sites_tsv, which gets the header text and a function that
 * builds the matching fields.
 */
#include "report/genome_sites.hpp"

#include "codes/conversions.hpp"

namespace octamotif {

// The window is 0-based with its end excluded; the result is 1-based with both ends included.
GenomeSite genome_site(const GenomeWindow& window, const MotifSite& site) {
    const int64_t offset = site.start;
    const int64_t length = kMotifLength;
    // With end 2000, offset 5 and length 8 the site covers 1988 to 1995. On this strand a site
    // that is reversed in the sequence lies on '+'.
    if (window.strand == '-') {
        // Letter i of the sequence is genome letter end - 1 - i, on the other strand.
        return {window.chrom, window.end - offset - length + 1, window.end - offset, site.reverse ? '+' : '-'};
    }
    // With start 1000, offset 5 and length 8 the site covers 1006 to 1013.
    return {window.chrom, window.start + offset + 1, window.start + offset + length, site.reverse ? '-' : '+'};
}

void write_genome_sites_tsv(std::ostream& out, const std::vector<ReportedMotif>& motifs,
                            const std::vector<std::string>& names, const std::vector<std::string>& sequences,
                            const std::vector<GenomeWindow>& windows) {
    // windows is indexed by the site's sequence number, so it needs an entry for every sequence
    // that holds a site.
    const auto genome_columns = [&windows](const MotifSite& site) {
        const GenomeSite place = genome_site(windows[site.sequence], site);
        std::string fields;
        for (const std::string& field : {sites_name_field(place.chrom), std::to_string(place.first),
                                         std::to_string(place.last), std::string(1, place.strand)})
            fields.append(1, '\t').append(field);
        return fields;
    };
    // The header starts with a tab, as each field does, and names the columns in the order in
    // which genome_columns appends them; change both together.
    write_sites_tsv(out, motifs, names, sequences, {"\tchrom\tchrom_start\tchrom_end\tchrom_strand", genome_columns});
}

}  // namespace octamotif
