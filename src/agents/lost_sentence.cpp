// A store's scene error is shown as it is only when it already reads as a
// sentence written for people; anything else gets the one fixed sentence.
#include "agents/lost_sentence.h"

namespace tandrel::agents {

std::string LostSentence(const base::Error& err) {
  const std::string msg = err.Message();
  const bool sentence = !msg.empty() && msg.front() >= 'A' && msg.front() <= 'Z' &&
                        msg.back() == '.' && msg.find_first_of("\r\n\"`") == std::string::npos;
  return sentence ? msg : "This screen's scene can't be read now.";
}

}  // namespace tandrel::agents
