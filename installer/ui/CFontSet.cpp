/*
 * Creates the shared fonts once from a table of heights and weights, in the index order by which
 * they are later handed out.
 */
#include "CFontSet.h"

CFontSet::CFontSet() {
    struct Shape {
        int height;
        int weight;
    };
    // Positive heights set the cell height, internal leading included.
    static const Shape shapes[kCount] = {{14, FW_BOLD}, {13, FW_NORMAL}, {14, FW_BOLD}, {12, FW_NORMAL}};
    for (int i = 0; i < kCount; ++i) {
        fonts_[i].Reset(CreateFontW(shapes[i].height, 0, 0, 0, shapes[i].weight, FALSE, FALSE, FALSE,
                                    GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0,
                                    L"宋体"));
    }
}
