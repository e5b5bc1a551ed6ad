// CIECAM02 forward and inverse (CIE 159:2004, with the matrices of the
// published model to the digits listed in ciecam02.h): the conditions'
// terms, derived once or on every call.
#include "ciecam02.h"

using ciecam02_detail::compress;
using ciecam02_detail::hpe_from_cat02;

double ciecam02_white_response(double xw, double yw, double zw, double d, double fl, double nbb)
{
    double rw, gw, bw;
    ciecam02_cat02(xw, yw, zw, &rw, &gw, &bw);
    double rcw = rw * (yw * d / rw + (1.0 - d));
    double gcw = gw * (yw * d / gw + (1.0 - d));
    double bcw = bw * (yw * d / bw + (1.0 - d));
    double rp, gp, bp;
    hpe_from_cat02(rcw, gcw, bcw, &rp, &gp, &bp);
    return (2.0 * compress(fl, rp) + compress(fl, gp) + 0.05 * compress(fl, bp) - 0.305) * nbb;
}

ciecam02_conditions ciecam02_prepare(double xw, double yw, double zw, double yb, double la,
                                     double f, double c, double nc)
{
    ciecam02_conditions v;
    v.yw = yw, v.c = c, v.nc = nc;
    v.d = f * (1.0 - 0.2777777777777778 * std::exp((-la - 42.0) / 92.0));
    v.fl = ciecam02_fl(la);
    v.hundred_over_fl = 100.0 / v.fl;
    ciecam02_cat02(xw, yw, zw, &v.rw, &v.gw, &v.bw);
    v.gain_r = yw * v.d / v.rw + (1.0 - v.d);
    v.gain_g = yw * v.d / v.gw + (1.0 - v.d);
    v.gain_b = yw * v.d / v.bw + (1.0 - v.d);
    double rp, gp, bp;
    hpe_from_cat02(v.rw * v.gain_r, v.gw * v.gain_g, v.bw * v.gain_b, &rp, &gp, &bp);
    v.white_sum = 2.0 * compress(v.fl, rp) + compress(v.fl, gp) + 0.05 * compress(v.fl, bp) - 0.305;
    ciecam02_set_background(&v, yb);
    return v;
}

void ciecam02_forward(double *j, double *c, double *h, double x, double y, double z,
                      double xw, double yw, double zw, double yb, double la,
                      double f, double cc, double nc)
{
    ciecam02_forward_prepared(j, c, h, x, y, z, ciecam02_prepare(xw, yw, zw, yb, la, f, cc, nc));
}

void ciecam02_inverse(double *x, double *y, double *z, double j, double c, double h,
                      double xw, double yw, double zw, double yb, double la,
                      double f, double cc, double nc)
{
    ciecam02_inverse_prepared(x, y, z, j, c, h, ciecam02_prepare(xw, yw, zw, yb, la, f, cc, nc));
}

const ciecam02_conditions &ciecam02_fixed()
{
    static const ciecam02_conditions fixed =
        ciecam02_prepare(ciecam02_white_x, ciecam02_white_y, ciecam02_white_z, ciecam02_yb,
                         ciecam02_la, ciecam02_f, ciecam02_c, ciecam02_nc);
    return fixed;
}
