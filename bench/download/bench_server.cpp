// download_bench_server MiB [WIDTHxHEIGHT]: starts a private INN2 server on 127.0.0.1, posts
// MiB mebibytes (a fraction: at least one picture) of JPEG pictures, 1600x1200 unless given, as
// multi-part yEnc posts made by uuenview, prints
//   ready ADDRESS GROUP BYTES FILES
// and keeps the server running until its standard input ends. For bench/download/bench.sh.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/inn_server.h"
#include "support/jpeg_maker.h"
#include "support/uuenview_posts.h"

int main(int argc, char** argv) {
  using namespace harlowen::test;
  const double mebibytes = argc > 1 ? std::atof(argv[1]) : 100;
  int width = 1600, height = 1200;
  if (argc > 2 && (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width < 1 || height < 1)) {
    std::fprintf(stderr, "download_bench_server: the picture size is WIDTHxHEIGHT\n");
    return 1;
  }
  const std::string group = "alt.binaries.pictures.bench";
  std::string why;
  if (!InnServer::Usable(&why) || !HaveUuenview()) {
    std::fprintf(stderr, "download_bench_server: %s\n", why.empty() ? "uuenview is not installed" : why.c_str());
    return 1;
  }
  InnServer server;
  if (!server.Start({group})) {
    std::fprintf(stderr, "download_bench_server: %s\n", server.Error().c_str());
    return 1;
  }
  int64_t bytes = 0;
  int files = 0;
  while (files == 0 || static_cast<double>(bytes) < mebibytes * 1048576) {
    JpegOptions picture;
    picture.width = width;
    picture.height = height;
    picture.quality = 95;
    picture.seed = static_cast<uint32_t>(files + 1);
    UuenviewPost post;
    post.fileName = "bench" + std::to_string(files + 1) + ".jpg";
    post.data = MakeJpeg(picture);
    post.encoding = 'y';
    post.linesPerPart = 3000;  // About 384 KB a part.
    post.subject = "bench picture " + std::to_string(files + 1);
    post.group = group;
    std::string error;
    for (const auto& article : UuenviewArticles(post, &error)) {
      if (!server.PostArticle(article)) {
        std::fprintf(stderr, "download_bench_server: %s\n", server.Error().c_str());
        return 1;
      }
    }
    if (!error.empty()) {
      std::fprintf(stderr, "download_bench_server: %s\n", error.c_str());
      return 1;
    }
    bytes += static_cast<int64_t>(post.data.size());
    ++files;
  }
  std::printf("ready %s %s %lld %d\n", server.Address().c_str(), group.c_str(), static_cast<long long>(bytes), files);
  std::fflush(stdout);
  // Until the benchmark is done with it.
  while (std::getchar() != EOF) {
  }
  return 0;
}
