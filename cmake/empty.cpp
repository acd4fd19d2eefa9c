// Placeholder so an area with no sources yet still forms a library.
namespace { [[maybe_unused]] int vemparistoEmptyTranslationUnit = 0; }
