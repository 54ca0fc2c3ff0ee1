# The four contact settings shown on the closing screen. They are part of the
# build: set them with -DMRV_CONTACT_...=value when configuring.
set(MRV_CONTACT_NODE "99:999/999" CACHE STRING
    "message-network node address of the contact, zone:net/node")
set(MRV_CONTACT_EMAIL "apply@example.org" CACHE STRING
    "Internet mail address of the contact")
set(MRV_CONTACT_BBS "kettle hill bbs" CACHE STRING
    "name of the group's bulletin board")
set(MRV_CONTACT_BBS_PHONE "416-555-0142" CACHE STRING
    "dial-up number of the group's bulletin board, ddd-ddd-dddd")

function(mrv_refuse_contact what value form)
  message(FATAL_ERROR "${what} \"${value}\" is not of the form ${form}")
endfunction()

if(NOT MRV_CONTACT_NODE MATCHES "^[0-9]+:[0-9]+/[0-9]+$")
  mrv_refuse_contact(MRV_CONTACT_NODE "${MRV_CONTACT_NODE}" "zone:net/node (three decimal numbers)")
endif()
if(NOT MRV_CONTACT_EMAIL MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
  mrv_refuse_contact(MRV_CONTACT_EMAIL "${MRV_CONTACT_EMAIL}" "name@domain")
endif()
if(NOT MRV_CONTACT_BBS MATCHES "^[ -~]+$" OR MRV_CONTACT_BBS MATCHES "[\"\\\\]")
  mrv_refuse_contact(MRV_CONTACT_BBS "${MRV_CONTACT_BBS}" "printable text without quotes or backslashes")
endif()
if(NOT MRV_CONTACT_BBS_PHONE MATCHES "^[0-9][0-9][0-9]-[0-9][0-9][0-9]-[0-9][0-9][0-9][0-9]$")
  mrv_refuse_contact(MRV_CONTACT_BBS_PHONE "${MRV_CONTACT_BBS_PHONE}" "ddd-ddd-dddd")
endif()

# Rows 10 and 11 of the closing screen have the same length: the mail address
# is padded with blanks up to the length of the node line, so it may not be
# longer than that. Row 14 must fit on the screen with room to centre it.
string(LENGTH "morvenda_net:   copper kettle  ${MRV_CONTACT_NODE}" mrv_node_line)
string(LENGTH "internet    :   ${MRV_CONTACT_EMAIL}" mrv_mail_line)
if(mrv_mail_line GREATER mrv_node_line)
  message(FATAL_ERROR "MRV_CONTACT_EMAIL \"${MRV_CONTACT_EMAIL}\" is too long: "
    "its closing-screen line would be longer than the node address line (${mrv_node_line} characters)")
endif()
string(LENGTH "logon as a new user to ${MRV_CONTACT_BBS} ${MRV_CONTACT_BBS_PHONE}" mrv_bbs_line)
if(mrv_bbs_line GREATER 78)
  message(FATAL_ERROR "MRV_CONTACT_BBS \"${MRV_CONTACT_BBS}\" is too long for the closing screen")
endif()

set(MRV_CONTACT_DEFINITIONS
    "MRV_CONTACT_NODE=\"${MRV_CONTACT_NODE}\""
    "MRV_CONTACT_EMAIL=\"${MRV_CONTACT_EMAIL}\""
    "MRV_CONTACT_BBS=\"${MRV_CONTACT_BBS}\""
    "MRV_CONTACT_BBS_PHONE=\"${MRV_CONTACT_BBS_PHONE}\"")
