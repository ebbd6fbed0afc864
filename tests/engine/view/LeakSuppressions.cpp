// Fontconfig keeps a few allocations of its configuration for the life of the process and never
// frees them (the font database is never finalised): not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}
