// The tiny program that codec_spawn starts: it only exits.
int main() { return 0; }
