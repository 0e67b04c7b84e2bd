// Harlowen: the downloader's windows over the engine. Everything lives in the app library.
#include "app/program.h"

int main(int argc, char** argv) { return harlowen::RunHarlowen(argc, argv); }
