#include "rarer/threshold.h"

#include "rarer/histories.h"

namespace mx12 {

double arrayRAW[RAW_LEN];
double arrayNORM[NORM_LEN];

void FillarrayNORM(int tolerance, int reference, int value) {
    // Sums in 32-bit signed arithmetic, as the band is drawn from 16-bit words;
    // widened first so extreme arguments cannot overflow.
    const double upper = static_cast<double>(static_cast<long long>(reference) + tolerance);
    const double lower = static_cast<double>(static_cast<long long>(reference) - tolerance);
    for (int k = 0; k < HISTORY_SAMPLES; ++k) {
        double* sample = arrayNORM + NORM_TRACES * k;
        sample[0] = upper;
        sample[1] = lower;
        sample[2] = reference;
        sample[3] = sample[4] = sample[5] = value;
    }
}

void FillarrayRAW(int a, int b) {
    for (int k = 0; k < HISTORY_SAMPLES; ++k) {
        arrayRAW[RAW_TRACES * k] = a;
        arrayRAW[RAW_TRACES * k + 1] = b;
    }
}

} // namespace mx12
