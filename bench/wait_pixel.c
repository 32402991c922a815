/* Waits until one pixel of an X window turns to a given colour (it must have been seen in another
 * colour first, so that what was there before does not count), reading just that pixel every few
 * milliseconds from one process: cheap enough to run beside the page it watches, where spawning
 * a screenshot tool ten times a second took a fifth of the machine and slowed the load it timed.
 * Prints "seen" and exits 0 once the pixel matches; exits 1 after the timeout.
 * Usage: bench_wait_pixel <window id> <x> <y> <rrggbb> [interval ms = 20] [timeout ms = 600000] */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int ignore_errors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static unsigned long channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  unsigned shift = 0;
  while (((mask >> shift) & 1) == 0) shift++;
  unsigned long value = (pixel & mask) >> shift;
  unsigned long max = mask >> shift;
  return max == 255 ? value : value * 255 / max;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s <window id> <x> <y> <rrggbb> [interval ms] [timeout ms]\n", argv[0]);
    return 2;
  }
  Window window = (Window)strtoul(argv[1], NULL, 0);
  int x = atoi(argv[2]);
  int y = atoi(argv[3]);
  unsigned long want = strtoul(argv[4], NULL, 16);
  long interval_ms = argc > 5 ? atol(argv[5]) : 20;
  long timeout_ms = argc > 6 ? atol(argv[6]) : 600000;
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "bench_wait_pixel: cannot open display\n");
    return 2;
  }
  /* The window may not be mapped yet or may go away: a failed read is just "not yet". */
  XSetErrorHandler(ignore_errors);
  struct timespec pause = {interval_ms / 1000, (interval_ms % 1000) * 1000000L};
  int seen_other = 0;
  for (long waited = 0; waited <= timeout_ms; waited += interval_ms) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image != NULL) {
      unsigned long pixel = XGetPixel(image, 0, 0);
      unsigned long rgb = channel(pixel, image->red_mask) << 16 |
                          channel(pixel, image->green_mask) << 8 | channel(pixel, image->blue_mask);
      XDestroyImage(image);
      if (rgb != want) seen_other = 1;
      if (rgb == want && seen_other) {
        printf("seen\n");
        fflush(stdout);
        XCloseDisplay(display);
        return 0;
      }
    }
    nanosleep(&pause, NULL);
  }
  XCloseDisplay(display);
  return 1;
}
