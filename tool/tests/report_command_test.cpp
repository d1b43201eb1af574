// g729 report: the page's data as the command fills it in (the input's
// description, the versions, the loss channel the transcode uses) and its
// default name. The page itself is checked in a browser (report/page/tests).
#include <nlohmann/json.hpp>

#include "tool_fixture.h"

namespace {

using namespace tool_test;

nlohmann::json PageData(const std::string& path) {
  const std::string html = ReadBytes(path);
  const std::string open = "<script type=\"application/json\" id=\"report-data\">";
  const size_t start = html.find(open);
  if (start == std::string::npos) return {};
  const size_t body = start + open.size();
  return nlohmann::json::parse(html.substr(body, html.find("</script>", body) - body));
}

class Report : public ScratchTest {};

TEST_F(Report, ResampledInputDescribedAndCodedWithVadOffAndOn) {
  // One second of 44.1 kHz stereo.
  const std::vector<int16_t> mono = SpeechLike(44100);
  std::vector<int16_t> stereo;
  for (int16_t s : mono) stereo.insert(stereo.end(), {s, static_cast<int16_t>(s / 2)});
  {
    media::AtomicFileSink file("call.wav");
    media::SoundWriter writer(file, {media::SoundContainer::kWav, 44100, 2, 16});
    writer.Write(stereo);
    writer.Finish();
    file.Commit();
  }
  const Outcome run = RunTool({"report", "call.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("resampled to 8000 Hz mono"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("report written to call.html"), std::string::npos) << run.err;
  const auto data = PageData("call.html");
  ASSERT_TRUE(data.is_object());
  EXPECT_EQ(data["input"]["source"], "call.wav");
  EXPECT_EQ(data["input"]["sample_rate"], 44100);
  EXPECT_EQ(data["input"]["channels"], 2);
  EXPECT_EQ(data["input"]["resampled"], true);
  EXPECT_EQ(data["samples"], ReadSamples("call.wav").size());
  EXPECT_NEAR(data["duration_s"].get<double>(), 1.0, 1e-3);
  ASSERT_EQ(data["runs"].size(), 2u);
  EXPECT_EQ(data["runs"][0]["vad"], false);
  EXPECT_EQ(data["runs"][1]["vad"], true);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"call.html", "call.wav"}));
}

TEST_F(Report, LossVersionUsesTheTranscodesChannel) {
  WriteWav("x.wav", SpeechLike(300 * 80 + 17));
  const Outcome heard = RunTool({"transcode", "--vad", "--loss", "10", "--burst", "3", "--seed", "4", "x.wav", "h.wav"});
  ASSERT_EQ(heard.status, 0) << heard.err;
  const Outcome run = RunTool({"report", "--loss", "10", "--burst", "3", "--seed", "4", "x.wav", "-o", "page.html"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto data = PageData("page.html");
  ASSERT_EQ(data["runs"].size(), 3u);
  const auto& lossy = data["runs"][2];
  EXPECT_EQ(lossy["vad"], true);
  EXPECT_EQ(lossy["loss"], 10);
  EXPECT_EQ(lossy["burst"], 3);
  EXPECT_EQ(lossy["seed"], 4);
  const int lost = lossy["frames"]["lost"];
  EXPECT_GT(lost, 0);
  EXPECT_NE(heard.err.find(": " + std::to_string(lost) + " of "), std::string::npos) << heard.err << " vs " << lost;
  // The same seed repeats the pattern; another does not.
  ASSERT_EQ(RunTool({"report", "--loss", "10", "--burst", "3", "--seed", "4", "x.wav", "-o", "again.html"}).status, 0);
  ASSERT_EQ(RunTool({"report", "--loss", "10", "--burst", "3", "--seed", "5", "x.wav", "-o", "other.html"}).status, 0);
  EXPECT_EQ(PageData("again.html")["runs"][2]["frame_types"], lossy["frame_types"]);
  EXPECT_NE(PageData("other.html")["runs"][2]["frame_types"], lossy["frame_types"]);
}

}  // namespace
