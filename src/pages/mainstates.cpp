/*
 * Fills a caller's state table from a constant list of transitions, then zeroes or redirects those
 * that the feature word rules out. Build writes all 60 rows first, because the pruner picks rows
 * by their flag words and copies targets from one row to another. The pruning steps share that one
 * table and run in a fixed order, the last one filling idle cells that are still zero. Rows are
 * never removed: a state that is ruled out merely loses the cells leading to it.
 */
#include "pages/mainstates.h"

#include <algorithm>

#include "pages/xmlmainpg.h"

namespace {

// One fixed cell: column and target state.
struct cell {
    uint8_t uCol;
    uint8_t uTo;
};
struct fixedrow {
    uint32_t uFlags;
    // State 3 uses all ten cells, so one more transition there needs a larger array.
    cell aCells[10];
};

// Rows 1 to 60; unused cells are {0, 0}.
const fixedrow FIXED[MAINST_LAST] = {
    {0x00, {{2, 7}, {4, 10}, {6, 19}, {8, 22}, {10, 31}, {12, 34}, {14, 3}, {18, 5}, {25, 43}}},
    {0x00, {{5, 1}, {9, 1}, {13, 1}, {19, 1}}},
    {0x08, {{2, 8}, {4, 11}, {6, 20}, {8, 23}, {10, 32}, {12, 35}, {15, 1}, {16, 4}, {22, 6}, {25, 44}}},
    {0x10, {{2, 9}, {4, 12}, {6, 21}, {8, 24}, {10, 33}, {12, 36}, {17, 3}, {25, 45}}},
    {0x08, {{19, 1}}},
    {0x08, {{23, 3}}},
    {0x04, {{3, 1}, {14, 8}, {20, 13}, {22, 14}}},
    {0x0C, {{3, 3}, {15, 7}, {16, 9}, {20, 15}, {22, 17}}},
    {0x14, {{3, 4}, {17, 8}, {20, 16}, {22, 18}}},
    {0x04, {{5, 1}}},
    {0x0C, {{5, 3}}},
    {0x14, {{5, 4}}},
    {0x04, {{21, 7}, {24, 7}}},
    {0x04, {{23, 7}}},
    {0x0C, {{21, 8}, {24, 8}}},
    {0x14, {{21, 9}, {24, 9}}},
    {0x0C, {{23, 8}}},
    {0x14, {{23, 9}}},
    {0x01, {{7, 1}, {14, 20}, {20, 25}, {22, 26}}},
    {0x09, {{7, 3}, {15, 19}, {16, 21}, {20, 27}, {22, 29}}},
    {0x11, {{7, 4}, {17, 20}, {20, 28}, {22, 30}}},
    {0x01, {{9, 1}}},
    {0x09, {{9, 3}}},
    {0x11, {{9, 4}}},
    {0x01, {{21, 19}, {24, 19}}},
    {0x01, {{23, 19}}},
    {0x09, {{21, 20}, {24, 20}}},
    {0x11, {{21, 21}, {24, 21}}},
    {0x09, {{23, 20}}},
    {0x11, {{23, 21}}},
    {0x02, {{11, 1}, {14, 32}, {20, 37}, {22, 38}, {25, 46}, {27, 58}}},
    {0x0A, {{11, 3}, {15, 31}, {16, 33}, {20, 39}, {22, 41}, {25, 47}, {27, 59}}},
    {0x12, {{11, 4}, {17, 32}, {20, 40}, {22, 42}, {25, 48}, {27, 60}}},
    {0x02, {{13, 1}}},
    {0x0A, {{13, 3}}},
    {0x12, {{13, 4}}},
    {0x02, {{21, 31}, {24, 31}}},
    {0x02, {{23, 31}}},
    {0x0A, {{21, 32}, {24, 32}}},
    {0x12, {{21, 33}, {24, 33}}},
    {0x0A, {{23, 32}}},
    {0x12, {{23, 33}}},
    {0x20, {{10, 46}, {12, 49}, {14, 44}, {26, 1}}},
    {0x28, {{10, 47}, {12, 50}, {15, 43}, {16, 45}, {26, 3}}},
    {0x30, {{10, 48}, {12, 51}, {17, 44}, {26, 4}}},
    {0x22, {{11, 43}, {14, 47}, {20, 52}, {22, 53}, {26, 31}}},
    {0x2A, {{11, 44}, {15, 46}, {16, 48}, {20, 54}, {22, 56}, {26, 32}}},
    {0x32, {{11, 45}, {17, 47}, {20, 55}, {22, 57}, {26, 33}}},
    {0x22, {{13, 43}}},
    {0x2A, {{13, 44}}},
    {0x32, {{13, 45}}},
    {0x22, {{21, 46}, {24, 46}}},
    {0x22, {{23, 46}}},
    {0x2A, {{21, 47}, {24, 47}}},
    {0x32, {{21, 48}, {24, 48}}},
    {0x2A, {{23, 47}}},
    {0x32, {{23, 48}}},
    {0x22, {{28, 31}}},
    {0x2A, {{28, 32}}},
    {0x32, {{28, 33}}},
};

// The table with its pruning steps; F is the feature word.
// A water selection with nothing else.
constexpr uint32_t WATSEL_ONLY = 43;
// The row whose cells the brand-water-first rule copies.
constexpr uint32_t WSBRAND_WATSEL = 46;

class pruner
{
public:
    pruner(uint32_t uFeatures, uint32_t* pTable) : F(uFeatures), T(pTable) {}

    // BrandFirst has to precede WaterSelection: run after OnlyWithBrand, it would send state 47's
    // brand deselect to 43 and so keep the water selection that OnlyWithBrand drops. Purge comes
    // last because it fills idle cells that earlier steps have zeroed.
    void Run()
    {
        NoBlends();
        NoShots();
        ShotAction();
        // Without blends a flavour can only be poured alone, and its pour column survives only
        // with MAINFEAT_SHOT set and MAINFEAT_SHOTACT_SELF clear. Otherwise selecting a flavour at
        // idle would lead to a state that cannot pour.
        if (!(F & MAINFEAT_BLEND) && (F & (MAINFEAT_SHOT | MAINFEAT_SHOTACT_SELF)) != MAINFEAT_SHOT)
            ClearAll({MAINCOL_FLAV_FIRST});
        BrandAction();
        BrandFirst();
        WaterSelection();
        BrandWaterFirst();
        Purge();
    }

private:
    // Words are laid out row by row: state 46, column 11 is word 46 * 29 + 11 = 1345. Neither
    // index is checked.
    uint32_t& At(uint32_t r, uint32_t c) { return T[r * MAINPG_STATE_COLS + c]; }
    uint32_t Flags(uint32_t r) { return At(r, MAINCOL_FLAGS); }
    // The column lists passed in leave out column 0, so the flags stay intact for the steps that
    // follow.
    template <typename pred> void Clear(pred p, std::initializer_list<uint32_t> cols)
    {
        for (uint32_t r = 0; r < MAINPG_STATE_ROWS; r++)
            if (p(Flags(r)))
                for (uint32_t c : cols)
                    At(r, c) = 0;
    }
    void ClearAll(std::initializer_list<uint32_t> cols)
    {
        Clear([](uint32_t) { return true; }, cols);
    }
    static bool FlavoursOnly(uint32_t f) { return (f & MAINSF_ANYFLAV) && !(f & MAINSF_ITEM); }

    void NoBlends()
    {
        if (F & MAINFEAT_BLEND)
            return;
        Clear([](uint32_t f) { return (f & (MAINSF_ITEM | MAINSF_WATSEL)) != 0; }, {MAINCOL_FLAV_FIRST});
        // Rows flagged MAINSF_FLAVS need no clearing here: from outside their group they are
        // entered only through MAINCOL_FLAV_ADD, which goes next.
        Clear([](uint32_t f) { return (f & MAINSF_ONEFLAV) != 0; }, {2, 4, 6, 8, 10, 12, MAINCOL_WATSEL_MAKE});
        ClearAll({MAINCOL_FLAV_ADD});
    }
    void NoShots()
    {
        if (F & MAINFEAT_SHOT)
            return;
        Clear(FlavoursOnly, {MAINCOL_PORTION, MAINCOL_POUR_HOLD});
        ClearAll({MAINCOL_FLAV_HOLD});
    }
    void ShotAction()
    {
        // One way of pouring a flavour alone remains: holding the flavour (1 to 5 on column 18) or
        // the pour control (3 to 6 on column 22).
        if (!(F & MAINFEAT_SHOTACT_SELF))
            ClearAll({MAINCOL_FLAV_HOLD});
        else
            Clear(FlavoursOnly, {MAINCOL_PORTION, MAINCOL_POUR_HOLD});
    }
    void BrandAction()
    {
        if (F & MAINFEAT_BRANDACT_SELF)
            ClearAll({MAINCOL_WATER, MAINCOL_BRAND, MAINCOL_WSBRAND});
        else
            ClearAll({MAINCOL_WATER + MAINCOL_HOLD, MAINCOL_BRAND + MAINCOL_HOLD, MAINCOL_WSBRAND + MAINCOL_HOLD});
    }
    // Brand first, no shots, brands by controls: deselecting drops the flavours.
    void BrandFirst()
    {
        if ((F & (MAINFEAT_SHOT | MAINFEAT_BRANDACT_SELF | MAINFEAT_BRANDFIRST)) != MAINFEAT_BRANDFIRST)
            return;
        Clear([](uint32_t f) { return !(f & MAINSF_ITEM); }, {MAINCOL_FLAV_FIRST});
        for (uint32_t r = 0; r < MAINPG_STATE_ROWS; r++) {
            const uint32_t f = Flags(r);
            if (!(f & MAINSF_ITEM) || !(f & MAINSF_ANYFLAV))
                continue;
            // A target of 0 or 1 stays, being not accepted or idle already. State 32 changes from
            // 3 to 1, state 47 from 44 to 43, so the water selection outlives the brand.
            uint32_t& uWs = At(r, MAINCOL_WSBRAND + MAINCOL_DESELECT);
            if (uWs > 1)
                uWs = (f & MAINSF_WATSEL) ? WATSEL_ONLY : static_cast<uint32_t>(MAINST_IDLE);
            for (uint32_t c : {MAINCOL_WATER + MAINCOL_DESELECT, MAINCOL_BRAND + MAINCOL_DESELECT})
                if (At(r, c) > 1)
                    At(r, c) = MAINST_IDLE;
        }
    }
    void WaterSelection()
    {
        // Columns 25 and 27 are the only ways into rows flagged MAINSF_WATSEL, so zeroing both
        // shuts off states 43 to 60.
        if (!(F & MAINFEAT_WATERSEL)) {
            ClearAll({MAINCOL_WATSEL_MAKE, MAINCOL_WATSEL_HOLD});
            return;
        }
        if (!(F & MAINFEAT_WATERSEL_POUR)) {
            ClearAll({MAINCOL_WATSEL_HOLD});
            if (F & MAINFEAT_WATERSEL_BRANDWATER)
                OnlyWithBrand();
        } else {
            ClearAll({MAINCOL_WATSEL_MAKE});
        }
        // A MAINSF_WSBRAND brand now pours only with a water selection: state 31 loses columns 20
        // and 22 but keeps whichever of 25 and 27 survived above.
        if (F & (MAINFEAT_WATERDEFAULT | MAINFEAT_WATERSEL_POUR)) {
            for (uint32_t r = 0; r < MAINPG_STATE_ROWS; r++) {
                const uint32_t f = Flags(r);
                if (f & MAINSF_WATSEL)
                    continue;
                At(r, MAINCOL_WSBRAND + MAINCOL_HOLD) = 0;
                if (f & MAINSF_WSBRAND)
                    At(r, MAINCOL_PORTION) = At(r, MAINCOL_POUR_HOLD) = 0;
            }
        }
    }
    // A water selection only together with a WSBRAND brand: deselecting the
    // brand clears it too.
    void OnlyWithBrand()
    {
        const uint32_t uDesel = MAINCOL_WSBRAND + MAINCOL_DESELECT;
        for (uint32_t r = 0; r < MAINPG_STATE_ROWS; r++) {
            const uint32_t f = Flags(r);
            const uint32_t uClear = At(r, MAINCOL_WATSEL_CLEAR);
            // The new target is found by clearing the water selection first and deselecting the
            // brand from there: state 47 clears to 32, whose column 11 gives 3, so 47 goes to 3
            // instead of 44. The rows looked up, 31 to 33, are not changed by this loop.
            if ((f & MAINSF_WSBRAND) && (f & MAINSF_WATSEL) && At(r, uDesel) > 1 && uClear != 0) {
                const uint32_t uTo = At(uClear, uDesel);
                At(r, uDesel) = uTo != 0 ? uTo : MAINST_IDLE;
            }
        }
        Clear([](uint32_t f) { return !(f & MAINSF_WSBRAND); }, {MAINCOL_WATSEL_MAKE});
    }
    // Flavours for a WSBRAND brand only after its water selection.
    void BrandWaterFirst()
    {
        if (!(F & MAINFEAT_BRANDWATFIRST))
            return;
        const uint32_t uRef = WSBRAND_WATSEL;
        for (uint32_t r = 0; r < MAINPG_STATE_ROWS; r++) {
            const uint32_t f = Flags(r);
            if (!(f & MAINSF_WSBRAND))
                continue;
            if (!(f & MAINSF_WATSEL)) {
                At(r, MAINCOL_FLAV_FIRST) = At(r, MAINCOL_FLAV_ADD) = 0;
            } else if (f & MAINSF_ANYFLAV) {
                // Dropping the water selection or the brand must drop the flavours too, so state
                // 46's targets are copied: state 47's column 26 goes from 32 to 31. Column 11 of
                // state 46 is 43, or 1 once OnlyWithBrand has run.
                if (At(r, MAINCOL_WATSEL_CLEAR) > 1)
                    At(r, MAINCOL_WATSEL_CLEAR) = At(uRef, MAINCOL_WATSEL_CLEAR);
                if (At(r, MAINCOL_WSBRAND + MAINCOL_DESELECT) > 1)
                    At(r, MAINCOL_WSBRAND + MAINCOL_DESELECT) = At(uRef, MAINCOL_WSBRAND + MAINCOL_DESELECT);
            }
        }
    }
    void Purge()
    {
        if (!(F & MAINFEAT_CANPURGE))
            return;
        // Only cells left at zero are taken, so a hold that starts a pour keeps its target. State
        // 2 returns to idle on release.
        for (uint32_t c : {MAINCOL_BRAND + MAINCOL_HOLD, MAINCOL_WSBRAND + MAINCOL_HOLD})
            if (At(MAINST_IDLE, c) == 0)
                At(MAINST_IDLE, c) = MAINST_PURGE;
        if (At(MAINST_IDLE, MAINCOL_FLAV_HOLD) == 0 && (F & (MAINFEAT_BLEND | MAINFEAT_SHOT)))
            At(MAINST_IDLE, MAINCOL_FLAV_HOLD) = MAINST_PURGE;
    }

    uint32_t F;
    uint32_t* T;
};

} // namespace

void mainstates::Build(uint32_t uFeatures, uint32_t* pTable)
{
    // The caller's array must hold 61 * 29 = 1769 words. Row 0 and the unlisted cells rely on this
    // fill to read as not accepted.
    std::fill(pTable, pTable + MAINPG_STATE_WORDS, 0u);
    for (uint32_t r = 1; r <= MAINST_LAST; r++) {
        const fixedrow& row = FIXED[r - 1];
        uint32_t* pRow = pTable + r * MAINPG_STATE_COLS;
        pRow[MAINCOL_FLAGS] = row.uFlags;
        // Unused cells must be skipped: writing {0, 0} would overwrite the flags in word 0.
        for (const cell& c : row.aCells)
            if (c.uCol != 0)
                pRow[c.uCol] = c.uTo;
    }
    pruner(uFeatures, pTable).Run();
}
