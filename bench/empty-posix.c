/* A floor for startup figures: a program that does nothing. */
int main(void) { return 0; }
