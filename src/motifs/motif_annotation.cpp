/*
 * Builds the marks shown beside each found motif and turns them into text. annotate_motifs runs
 * the comparison once, then sorts its flat match lists into one slot per query: listed matches
 * with the collection, best first, and at most one earlier motif of the same list. The text
 * functions read those slots and rely on the ordering, taking the front of a query's list as its
 * best match. Indices in a match point into the queries and targets held by the same
 * MotifAnnotation, so these have to stay together and in order.
 */
#include "motifs/motif_annotation.hpp"

#include <algorithm>
#include <cstdio>

namespace octamotif {

namespace {

std::string one_word(std::string text) {
    for (char& c : text)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = '_';
    return text;
}

// Tabs and line breaks would split a table row, so they become spaces; unlike one_word, this keeps
// ordinary spaces.
std::string cell(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

MotifAnnotation annotate_motifs(std::vector<MotifMatrix> queries, std::vector<MotifMatrix> targets,
                                const ComparisonSettings& settings) {
    MotifAnnotation annotation;
    annotation.queries = std::move(queries);
    annotation.targets = std::move(targets);
    annotation.known.resize(annotation.queries.size());
    annotation.like.resize(annotation.queries.size());
    // Built from the moved-in members, as the parameters are already emptied. When there are
    // targets, the same object is passed below as both targets and pool, which lets the aligner
    // reuse its bins.
    const PreparedMotifs pool =
        prepare_motifs(annotation.targets.empty() ? annotation.queries : annotation.targets, settings.column_score);
    const ComparedMotifs compared =
        compare_motifs_and_earlier(annotation.queries, annotation.targets.empty() ? nullptr : &pool, pool, settings);
    if (!annotation.targets.empty()) {
        // Filtered only now, because the q-values were computed over the full set of matches.
        for (const MotifMatch& match : compared.with_targets)
            if (match.q <= kListedQ) annotation.known[match.query].push_back(match);
        for (std::vector<MotifMatch>& list : annotation.known)
            std::stable_sort(list.begin(), list.end(), [](const MotifMatch& a, const MotifMatch& b) {
                // Equal p-values are ordered by higher score, then by lower target index, so the
                // output is the same from run to run.
                if (a.p != b.p) return a.p < b.p;
                return a.score > b.score || (a.score == b.score && a.target < b.target);
            });
    }
    for (const MotifMatch& match : compared.with_earlier) {
        std::optional<MotifMatch>& like = annotation.like[match.query];
        // On a tie in both p and score the match already held stays, which is the motif earliest
        // in the list.
        if (match.q <= kSignificantQ &&
            (!like || match.p < like->p || (match.p == like->p && match.score > like->score)))
            like = match;
    }
    return annotation;
}

std::string like_text(const MotifMatch& match) {
    // Targets count from 0 and the text from 1, so target 0 reads "#1".
    return "like #" + std::to_string(match.target + 1) + " (shift " + std::to_string(match.offset) +
           (match.reverse ? ", reverse complement)" : ")");
}

std::string value_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

std::string alternative_name(const MotifAnnotation& annotation, size_t query) {
    const std::vector<MotifMatch>& known = annotation.known[query];
    // Listing allows q up to kListedQ, so a front match with q=0.3 appears in the table and the
    // summary but gives no name here.
    if (known.empty() || known.front().q > kSignificantQ) return "";
    const MotifMatrix& target = annotation.targets[known.front().target];
    return one_word(target.name.empty() ? target.id : target.name);
}

std::string best_match_text(const MotifAnnotation& annotation, size_t query) {
    std::string text = "-";
    const std::vector<MotifMatch>& known = annotation.known[query];
    if (!known.empty()) {
        const MotifMatrix& target = annotation.targets[known.front().target];
        text = cell(target.name.empty() ? target.id : target.name) + " (" + cell(target.id) +
               ", q=" + value_text(known.front().q) + ")";
    }
    // Appended even without a listed match, giving for example "-; like #1 (shift 2)".
    if (annotation.like[query]) text += "; " + like_text(*annotation.like[query]);
    return text;
}

std::string known_tsv(const MotifAnnotation& annotation) {
    std::string text = "motif\trank\ttarget_id\ttarget_name\tp\tE\tq\toffset\tstrand\toverlap\n";
    const auto row = [&text](const std::string& motif, size_t rank, const std::string& id, const std::string& name,
                             const MotifMatch& m) {
        text += cell(motif) + "\t" + std::to_string(rank) + "\t" + cell(id) + "\t" + cell(name) + "\t" +
                value_text(m.p) + "\t" + value_text(m.e) + "\t" + value_text(m.q) + "\t" + std::to_string(m.offset) +
                "\t" + (m.reverse ? "-" : "+") + "\t" + std::to_string(m.overlap) + "\n";
    };
    for (size_t i = 0; i < annotation.queries.size(); ++i) {
        const std::string& motif = annotation.queries[i].id;
        for (const MotifMatch& m : annotation.known[i]) {
            const MotifMatrix& target = annotation.targets[m.target];
            // The rank is the query's position, so all rows of one query carry the same number.
            row(motif, i + 1, target.id, target.name, m);
        }
        if (annotation.like[i]) {
            // Here target indexes the queries, not the collection; the '#' keeps such an id apart
            // from a collection id.
            const MotifMatch& m = *annotation.like[i];
            row(motif, i + 1, std::string(1, '#').append(std::to_string(m.target + 1)), annotation.queries[m.target].id,
                m);
        }
    }
    return text;
}

}  // namespace octamotif
