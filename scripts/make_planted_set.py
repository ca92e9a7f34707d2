#!/usr/bin/env python3
"""Writes a seeded FASTA set of random sequences with a degenerate motif planted in a share of them.

usage: make_planted_set.py SEED COUNT LENGTH MOTIF SHARE OUTPUT
Each planted site draws one nucleotide per IUPAC position and lands on either strand.
"""
import random
import sys

IUPAC = {"A": "A", "C": "C", "G": "G", "T": "T", "R": "AG", "Y": "CT", "S": "CG", "W": "AT",
         "K": "GT", "M": "AC", "B": "CGT", "D": "AGT", "H": "ACT", "V": "ACG", "N": "ACGT"}
COMPLEMENT = str.maketrans("ACGT", "TGCA")


def main():
    seed, count, length, motif, share, output = sys.argv[1:7]
    rng = random.Random(int(seed))
    count, length, share = int(count), int(length), float(share)
    with open(output, "w") as out:
        for i in range(count):
            seq = [rng.choice("ACGT") for _ in range(length)]
            if rng.random() < share:
                site = "".join(rng.choice(IUPAC[c]) for c in motif)
                if rng.random() < 0.5:
                    site = site.translate(COMPLEMENT)[::-1]
                at = rng.randrange(0, length - len(site) + 1)
                seq[at:at + len(site)] = site
            text = "".join(seq)
            out.write(f">seq{i + 1}\n")
            for k in range(0, len(text), 60):
                out.write(text[k:k + 60] + "\n")


if __name__ == "__main__":
    main()
