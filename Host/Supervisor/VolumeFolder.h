// The volume folder's own mode as the run found it. Image code can open the
// folder itself, a directory of the volume as far as Landlock and the filter
// tell, and change its mode, which no filter can tell from a change to a
// directory inside; so the supervisor puts the mode back after every line,
// and the user's folder and the next line find it as the run began.
#ifndef HOST_SUPERVISOR_VOLUME_FOLDER_H_
#define HOST_SUPERVISOR_VOLUME_FOLDER_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace host::supervisor {

class VolumeFolderMode {
 public:
  // `folder`, the supervisor's descriptor of the volume folder, outlives this.
  explicit VolumeFolderMode(int folder);

  // After a line that `command` ran: when the mode had changed, a note saying so and that it is put back.
  std::optional<std::string> putBack(std::string_view command) const;

 private:
  int folder_;
  std::optional<mode_t> mode_;
};

}  // namespace host::supervisor

#endif
