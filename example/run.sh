#!/usr/bin/env bash
# Fits the bundled example galaxy under the IRAF CL:
#   example/run.sh <pkgdir> [metseed]   (metseed -7 unless given)
# It leaves its files in a new directory $TMPDIR/c2d-example.XXXXXX (/tmp
# when TMPDIR is unset), which its last line names.
# The recommended workflow: segmentation masks, start values and each band's
# sky measured on the images (initparam, dobkg), the sky kept (DB step 0).
set -euo pipefail
pkg=$(cd "${1:-build/pkg}" && pwd)
seed=${2:--7}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/c2d-example.XXXXXX")
mkdir -p "$work/home"
/usr/bin/python3 "$here/make_example.py" "$work"
cat > "$work/fit.cl" <<CL
set bdecomp = "$pkg/"
task \$bdecomp.pkg = "bdecomp\$bdecomp.cl"
bdecomp
c2daxfit2d in_list="gal_b.fits,gal_r.fits" out_list="mod_b.fits,mod_r.fits" res_list="res_b.fits,res_r.fits" msk_list="seg_b.fits,seg_r.fits" logfile="gal.log" psf_list="psf_b.fits,psf_r.fits" psftype="user" mdparfile="gal.par" osamp=3 nsamp=300 ccdgain=1000. initparam+ dobkg+ metseed=$seed
imheader mod_b.fits long+
logout
CL
cd "$work"
HOME="$work/home" USER="${USER:-c2d}" timeout -k 5 900 irafcl -f fit.cl </dev/null
echo "Example fit in $work: images mod_*.fits, res_*.fits, log gal.log"
