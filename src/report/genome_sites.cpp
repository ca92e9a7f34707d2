#include "report/genome_sites.hpp"

#include "codes/conversions.hpp"
#include "report/fisher_columns.hpp"

namespace octamotif {

GenomeSite genome_site(const GenomeWindow& window, const MotifSite& site) {
    const int64_t offset = site.start;
    const int64_t length = kMotifLength;
    if (window.strand == '-') {
        // Letter i of the sequence is genome letter end - 1 - i, on the other strand.
        return {window.chrom, window.end - offset - length + 1, window.end - offset, site.reverse ? '+' : '-'};
    }
    return {window.chrom, window.start + offset + 1, window.start + offset + length, site.reverse ? '-' : '+'};
}

void write_genome_sites_tsv(std::ostream& out, const std::vector<ReportedMotif>& motifs,
                            const std::vector<std::string>& names, const std::vector<std::string>& sequences,
                            const std::vector<GenomeWindow>& windows) {
    // Motifs of the discriminative search carry their figures on each line, as in write_sites_tsv.
    const bool control = !motifs.empty() && has_control(motifs.front());
    out << "motif\tsequence_number\tsequence_name\tstart\tstrand\tsite"
        << (control ? "\tpresence\tcontrol\tratio\t-log10 p\tE" : "")
        << "\tchrom\tchrom_start\tchrom_end\tchrom_strand\n";
    for (const ReportedMotif& motif : motifs) {
        const std::string word = code_to_string(motif.code);
        std::string figures;
        if (control) {
            const FisherColumns c = fisher_columns(motif, static_cast<uint32_t>(sequences.size()));
            figures = "\t" + c.presence + "\t" + c.control + "\t" + c.ratio + "\t" + c.score + "\t" + c.e_value;
        }
        for (const MotifSite& site : motif.sites) {
            const GenomeSite place = genome_site(windows[site.sequence], site);
            out << word << '\t' << site.sequence + 1 << '\t' << sites_name_field(names[site.sequence]) << '\t'
                << site.start + 1 << '\t' << (site.reverse ? '-' : '+') << '\t'
                << site_word(sequences[site.sequence], site) << figures << '\t' << sites_name_field(place.chrom) << '\t'
                << place.first << '\t' << place.last << '\t' << place.strand << '\n';
        }
    }
}

}  // namespace octamotif
