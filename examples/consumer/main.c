/*
 * consumer SOURCE DESTINATION DEPTH: converts SOURCE at DEPTH bits into
 * DESTINATION with Pictavo, then prints the screen size from Sandrel.
 *
 * The paths the library takes are UTF-16; this example widens plain ASCII
 * paths only, which keeps it short.
 */
#include <pictavo/pictavo.h>
#include <sandrel/sandrel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static PICTAVO_WCHAR* widen_ascii(const char* text) {
    size_t n = strlen(text);
    PICTAVO_WCHAR* wide = malloc((n + 1) * sizeof *wide);
    if (wide == NULL)
        return NULL;
    for (size_t i = 0; i <= n; ++i) {
        if ((unsigned char)text[i] > 0x7F) {
            free(wide);
            return NULL;
        }
        wide[i] = (PICTAVO_WCHAR)text[i];
    }
    return wide;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s SOURCE DESTINATION DEPTH\n", argv[0]);
        return 2;
    }
    PICTAVO_WCHAR* source = widen_ascii(argv[1]);
    PICTAVO_WCHAR* destination = widen_ascii(argv[2]);
    if (source == NULL || destination == NULL) {
        fprintf(stderr, "%s: paths must be ASCII here\n", argv[0]);
        free(source);
        free(destination);
        return 2;
    }
    /* The library answers 999 whatever happened; the file tells the rest. */
    int32_t done = BMPWGAConvertBits(source, destination, (int32_t)atoi(argv[3]));
    free(source);
    free(destination);
    printf("BMPWGAConvertBits returned %d\n", (int)done);
    printf("screen %d x %d\n", (int)ScreenMetric(SANDREL_SCREEN_WIDTH), (int)ScreenMetric(SANDREL_SCREEN_HEIGHT));
    return done == PICTAVO_DONE ? 0 : 1;
}
